// The program the test programs' precompiled header is made with; it is never run.
int main()
{
    return 0;
}
