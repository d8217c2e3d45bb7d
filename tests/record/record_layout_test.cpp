// The one field table of the records, against the page that documents them
// and the diagrams drawn from that page.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "driver/records.h"
#include "support/process.h"

namespace {

// Compares the record field tables with docs/records.md, and has a script check the diagrams
// against the same page. Both sides are turned into lines of the form "offset width type name":
// the page by documented_fields, the tables by way of type_words, whose wording must match the
// page's type column letter for letter. A new field type therefore needs its words both here and
// on the page.
const char* type_words(field_type type) {
    switch (type) {
        case field_type::signed_16:
            return "16-bit signed";
        case field_type::signed_32:
            return "32-bit signed";
        case field_type::flag:
            return "flag";
        case field_type::characters:
            return "four characters";
        case field_type::bytes:
            return "four bytes";
    }
    return "";
}

// "offset width type name" of each named row of the first table after the heading.
std::vector<std::string> documented_fields(const std::string& page, const std::string& heading) {
    std::vector<std::string> rows;
    const std::size_t start = page.find("\n## " + heading);
    if (start == std::string::npos) return rows;
    // For the last section end is npos, and substr then stops at the end of the page. A deeper
    // heading does not end the section, since the search wants a space after exactly two signs.
    const std::size_t end = page.find("\n## ", start + 1);
    const std::string section = page.substr(start, end - start);
    // A row with the cells 6, 4, 32-bit signed and counter_a in backquotes gives "6 4 32-bit
    // signed counter_a". Rows whose name is not in backquotes do not match and are passed over.
    const std::regex row(R"(\n\| (\d+) \| (\d+) \| ([^|]*) \| `([a-z_0-9]+)` \|)");
    for (auto match = std::sregex_iterator(section.begin(), section.end(), row);
         match != std::sregex_iterator(); ++match) {
        rows.push_back((*match)[1].str() + " " + (*match)[2].str() + " " + (*match)[3].str() + " " +
                       (*match)[4].str());
    }
    return rows;
}

TEST(RecordLayout, TheFieldTableIsTheOneOnTheRecordsPage) {
    struct record_case {
        const char* heading;
        std::span<const record_field> fields;
    };
    const record_case cases[] = {
        {"RETURN.DTA: the return record", return_record_fields},
        {"CONTROL.DTA: the control record", control_record_fields},
    };
    const std::string page = read_file(source_directory() / "docs" / "records.md");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        std::vector<std::string> table;
        std::size_t end_of_last = 0;
        for (const record_field& field : c.fields) {
            table.push_back(std::to_string(field.offset) + " " + std::to_string(field.width) + " " +
                            type_words(field.type) + " " + field.name);
            // The fields must stand in ascending order, but a gap between two of them is allowed.
            EXPECT_GE(field.offset, end_of_last) << field.name << " overlaps the field before";
            end_of_last = field.offset + field.width;
        }
        EXPECT_LE(end_of_last, record_size);
        EXPECT_EQ(documented_fields(page, c.heading), table);
    }
}

TEST(RecordLayout, TheDiagramsAreDrawnFromThePageAsItStands) {
    // Without the interpreter the test is reported as skipped, not as failed.
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    run_options options;
    options.arguments = {(source_directory() / "scripts" / "draw-record-diagrams").string(),
                         "--check"};
    const run_result result = run_program("/usr/bin/python3", options);
    EXPECT_EQ(result.exit_status, 0) << result.standard_error;
}

}  // namespace
