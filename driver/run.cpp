#include "driver/run.h"

#include "driver/records.h"
#include "figures/figures.h"
#include "platform/clock.h"
#include "platform/numbers.h"
#include "platform/run_log.h"
#include "platform/runtime.h"
#include "platform/sound.h"
#include "platform/video.h"

std::int32_t run_seed = 0;
std::int16_t limit = 0;
std::int16_t figure_number = 0;

namespace {

void sound_alarm() {
    // The audio device first: a sound library that ends the process there
    // leaves the alarm still due.
    open_speaker();
    clear_counters();
    write_return_record();
    play_music(alarm_tune);
}

void draw_random_figure() {
    set_graphics_mode();
    figure_number = static_cast<std::int16_t>(draw_seeded_figure(run_seed));
    log_figure(figure_number, figure_generators[figure_number - 1].name);
    present_screen();
}

}  // namespace

run_decision decide_run() { return decide_from_return_record(return_record); }

void run_shapegen() {
    // The clock comes first, before any file, on both paths.
    const clock_reading start = read_clock();
    run_seed = round_to_long(static_cast<double>(clock_seconds_of(start)));
    log_run_start(start, run_seed);
    read_return_record();
    log_return_record(check_flag(), counter_a(), counter_b());

    const run_decision decision = decide_run();
    limit = decision.limit;
    const std::int16_t alarm_flag = decision.alarm_flag;
    if (alarm_flag != 0) {
        log_run_path(run_path::alarm);
        sound_alarm();
    } else {
        log_run_path(run_path::figure);
        draw_random_figure();
    }

    // 16-bit addition, then widened to the 32-bit field.
    const auto reported_limit = static_cast<std::int16_t>(limit + 10);
    fill_control_record(reported_limit, alarm_flag);
    log_control_record(alarm_flag);
    write_control_record();
    end_program();
}
