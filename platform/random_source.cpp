// The random source: the generator's one state and the operations on it.
#include "platform/numbers.h"

namespace {

std::uint32_t state = initial_random_state;

}  // namespace

float random_value() {
    state = random_state_after(state);
    return random_value_of_state(state);
}

void seed_random(double x) { state = random_state_seeded(state, x); }

void seed_random_in_fresh_process(double x) {
    state = random_state_seeded(initial_random_state, x);
}

std::uint32_t random_state() { return state; }

void set_random_state(std::uint32_t new_state) { state = new_state & random_state_mask; }
