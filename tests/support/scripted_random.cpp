// Every function of platform/random_source.cpp, so that the linker never takes
// that file's object from the platform library.
#include "support/scripted_random.h"

#include "platform/numbers.h"

namespace {

std::uint32_t state = initial_random_state;

const float* script_values = nullptr;
std::size_t script_count = 0;
std::size_t draw_count = 0;

}  // namespace

float random_value() {
    const std::size_t draw = draw_count++;
    // The count advances in both modes, but a scripted draw leaves the generator's state
    // untouched.
    if (script_values != nullptr) {
        return draw < script_count ? script_values[draw] : 0.0F;
    }
    state = random_state_after(state);
    return random_value_of_state(state);
}

void seed_random(double x) { state = random_state_seeded(state, x); }

// Starts from the initial state, so earlier draws and seeds have no influence, unlike in
// seed_random.
void seed_random_in_fresh_process(double x) {
    state = random_state_seeded(initial_random_state, x);
}

std::uint32_t random_state() { return state; }

void set_random_state(std::uint32_t new_state) { state = new_state & random_state_mask; }

// Only the pointer is kept, so the array must outlive its use. Going back to nullptr resumes the
// generator where it stood.
void script_random_values(const float* values, std::size_t count) {
    script_values = values;
    script_count = count;
    draw_count = 0;
}

std::size_t random_draw_count() { return draw_count; }
