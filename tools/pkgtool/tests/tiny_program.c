/* A real Windows program for the script test: built by MinGW with its symbol table kept. */
int main(void) { return 0; }
