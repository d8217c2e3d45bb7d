/* The least a Windows program costs to start and end under Wine: one line. */
int main(void) { return 0; }
