// The run-time loader on a library of the test's own: a table is taken whole
// or not at all, a library opened stays loaded whatever its table found, and
// RTLD_NOLOAD takes a library only once it is loaded.
#include "platform/host/posix/loader/loaded_library.h"

#include <gtest/gtest.h>

// The sample library's functions, declared for their types only: the test
// reaches them through the loader. The last one is in no library.
extern "C" int shapegen_sample_answer();
extern "C" int shapegen_sample_twice(int value);
extern "C" int shapegen_sample_missing();

namespace {

#define SAMPLE_SYMBOLS(SYMBOL) SYMBOL(shapegen_sample_, answer) SYMBOL(shapegen_sample_, twice)
#define LACKING_SYMBOLS(SYMBOL) SYMBOL(shapegen_sample_, answer) SYMBOL(shapegen_sample_, missing)

struct sample_library {
    static constexpr library_file file{SAMPLE_LIBRARY, RTLD_NOW | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SAMPLE_SYMBOLS)
};

struct loaded_sample_library {
    static constexpr library_file file{SAMPLE_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD};
    SHAPEGEN_LIBRARY_SYMBOLS(SAMPLE_SYMBOLS)
};

struct lacking_library {
    static constexpr library_file file{SAMPLE_LIBRARY, RTLD_LAZY | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(LACKING_SYMBOLS)
};

struct absent_library {
    static constexpr library_file file{"libshapegen-absent.so.0", RTLD_NOW | RTLD_LOCAL};
    SHAPEGEN_LIBRARY_SYMBOLS(SAMPLE_SYMBOLS)
};

// What a load gave: its result, and the answer through the first pointer
// (0 while it is null).
struct outcome {
    bool loaded;
    int answer;
};

int stale_answer() { return -1; }

// Into a struct that still holds a pointer, as one used before would.
template <typename Library>
outcome load_and_ask() {
    Library library;
    library.answer = stale_answer;
    const bool loaded = load_library(library);
    return {loaded, library.answer != nullptr ? library.answer() : 0};
}

TEST(LoadedLibrary, TakesATableWholeOrNotAtAll) {
    // In order: each row finds the sample library as the rows before it left it.
    struct row {
        const char* name;
        outcome (*load)();
        outcome expected;
    };
    const row rows[] = {
        {"RTLD_NOLOAD before anything has loaded it",
         load_and_ask<loaded_sample_library>,
         {false, 0}},
        {"a symbol missing: none taken", load_and_ask<lacking_library>, {false, 0}},
        {"RTLD_NOLOAD after a table that was not taken",
         load_and_ask<loaded_sample_library>,
         {true, 42}},
        {"every symbol there", load_and_ask<sample_library>, {true, 42}},
        {"no such file", load_and_ask<absent_library>, {false, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const outcome got = r.load();
        EXPECT_EQ(got.loaded, r.expected.loaded);
        EXPECT_EQ(got.answer, r.expected.answer);
    }
}

}  // namespace
