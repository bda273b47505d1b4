// Preloaded into asm_module by tests and benchmarks that must not wait out
// its pauses: the program itself always pauses.
extern "C" unsigned sleep(unsigned)
{
    return 0;
}
