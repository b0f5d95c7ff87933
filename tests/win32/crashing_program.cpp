// A program that writes through a null pointer with no handler of its own:
// under the test prefix, its process must end at once with a non-zero status
// rather than wait in a debugger.
int main() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
