// The program's entry point: the start-up sequence in its order, then main.
int main() { return 0; }
