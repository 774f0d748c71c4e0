// The null program: exec and exit, the cost every row pays before it reads.
int main() { return 0; }
