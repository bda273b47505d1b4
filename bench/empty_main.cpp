// A C++ program that does nothing but load the shared C++ runtime, as
// asm_module does: the floor for peak memory.  One call into the runtime
// keeps the linker (--as-needed) from leaving it out.
#include <new>

int main()
{
    std::set_new_handler(nullptr);
    return 0;
}
