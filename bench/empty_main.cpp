// A C++ program that does nothing: the floor for peak memory.
int main()
{
    return 0;
}
