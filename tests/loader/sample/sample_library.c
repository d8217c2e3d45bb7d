/* Loaded by the loader's tests at run time; nothing links it. */
int shapegen_sample_answer(void);
int shapegen_sample_twice(int value);

int shapegen_sample_answer(void) { return 42; }
int shapegen_sample_twice(int value) { return 2 * value; }
