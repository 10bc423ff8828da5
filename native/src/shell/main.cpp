// Placeholder entry while the window shell is being written.
int main() { return 0; }
