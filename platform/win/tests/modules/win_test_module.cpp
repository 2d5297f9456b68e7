// A tiny shared library that the module tests load by its Windows-style name.
extern "C" __attribute__((visibility("default"))) int OrvTestAdd(int a, int b)
{
    return a + b;
}
