// The table of failing operations and their addresses is the one that
// docs/errors.md gives to controller authors, row for row.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/failure_sites.h"
#include "support/process.h"

namespace {

struct documented_site {
    std::string operation;
    std::string address;
};

// The rows of the table headed "| operation | address |", with any link in
// the operation's text left out.
std::vector<documented_site> documented_sites() {
    std::ifstream errors(source_directory() / "docs" / "errors.md");
    std::vector<documented_site> sites;
    bool in_table = false;
    for (std::string line; std::getline(errors, line);) {
        if (line == "| operation | address |") {
            in_table = true;
            continue;
        }
        if (!in_table || line.rfind("|---", 0) == 0) {
            continue;
        }
        if (line.empty() || line[0] != '|') {
            break;
        }
        const auto middle = line.rfind(" | ");
        std::string operation = line.substr(2, middle - 2);
        if (const auto link = operation.find(" (["); link != std::string::npos) {
            operation.erase(link);
        }
        const std::string address = line.substr(middle + 3, line.size() - middle - 5);
        sites.push_back({operation, address});
    }
    return sites;
}

std::string formatted(code_address address) {
    char text[16];
    std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(address.segment),
                  static_cast<unsigned>(address.offset));
    return text;
}

TEST(FailureSites, AreTheTableOfTheErrorsPage) {
    const std::vector<documented_site> documented = documented_sites();
    EXPECT_EQ(documented.size(), std::size(failure_sites));
    for (std::size_t i = 0; i < std::size(failure_sites) && i < documented.size(); ++i) {
        EXPECT_EQ(documented[i].operation, failure_sites[i].operation) << "row " << i + 1;
        EXPECT_EQ(documented[i].address, formatted(failure_sites[i].address))
            << failure_sites[i].operation;
    }
}

}  // namespace
