// Entry point: everything it calls lives in libraries that the tests link too.
int main() { return 0; }
