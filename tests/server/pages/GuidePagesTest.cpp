/*
 * Checks the user guide's set of files as a browser would use it: links lead to a file and heading
 * that exist, a converted page holds no Markdown, and lookups match exact names only. The tests
 * work on the list from guideFiles and look names up with findFile, where the empty name stands
 * for the first page.
 */
#include "server/pages/StaticFile.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace tallyra::pages {
namespace {

// A link of a page (href or src), as the browser would resolve it inside the guide's folder.
std::string resolved(const StaticFile& page, const std::string& link) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a top-level page gets an empty
    // folder. Dot segments are not collapsed: a link with ../ would be looked up literally.
    const std::string_view folder = page.path.substr(0, page.path.rfind('/') + 1);
    return std::string(folder) + link;
}

TEST(GuidePages, EveryLinkAndPictureOfEveryPageIsInTheGuide) {
    const auto files = guideFiles();
    ASSERT_NE(findFile(files, ""), nullptr) << "no first page";
    // The backslash before the last quote is needed: a bare parenthesis followed by a quote would
    // end the raw string there. The regex still matches a plain quote.
    const std::regex attribute(R"((?:href|src)="([^"]*)\")");
    int pages = 0;
    int links = 0;
    for (const StaticFile& file : files) {
        // Compares only the start, since the type goes on with a charset.
        if (file.contentType.rfind("text/html", 0) != 0)
            continue;
        ++pages;
        // The regex iterators point into this string, so it must be a named copy that outlives the
        // loop.
        const std::string body(file.body);
        EXPECT_NE(body.find("<html lang=\"pt-BR\">"), std::string::npos) << file.path;
        for (std::sregex_iterator it(body.begin(), body.end(), attribute), end; it != end; ++it) {
            const std::string link = (*it)[1];
            if (link.find("://") != std::string::npos)
                continue;
            ++links;
            // With no hash, find gives npos and substr keeps the whole link. A link such as #x
            // leaves an empty target, which means the page itself.
            const std::string target = link.substr(0, link.find('#'));
            const StaticFile* found =
                target.empty() ? &file : findFile(files, resolved(file, target));
            ASSERT_NE(found, nullptr) << file.path << ": " << link;
            if (const auto hash = link.find('#'); hash != std::string::npos) {
                const std::string id = "id=\"" + link.substr(hash + 1) + "\"";
                EXPECT_NE(std::string(found->body).find(id), std::string::npos)
                    << file.path << ": " << link << " names no heading of " << found->path;
            }
        }
    }
    // Without these floors the test would pass on an empty guide, or if the regex stopped
    // matching.
    EXPECT_GE(pages, 7);
    EXPECT_GT(links, 50);
}

TEST(GuidePages, ThePagesAreTextWithNoMarkdownLeft) {
    const StaticFile* page = findFile(guideFiles(), "contagem.html");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->contentType, "text/html; charset=utf-8");
    const std::string body(page->body);
    EXPECT_NE(body.find("<h1 id=\"uma-contagem-de-estoque\">Uma contagem de estoque</h1>"),
              std::string::npos);
    // Traces of unconverted source: a link to a .md file, bold marks, and the middle of a Markdown
    // link.
    EXPECT_EQ(body.find(".md"), std::string::npos);
    EXPECT_EQ(body.find("**"), std::string::npos);
    EXPECT_EQ(body.find("]("), std::string::npos);
}

TEST(GuidePages, FindsOnlyTheNamesOfTheSet) {
    const auto files = guideFiles();
    const StaticFile* picture = findFile(files, "img/menu.png");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->contentType, "image/png");
    // A PNG file starts with the byte 0x89 followed by these three letters.
    EXPECT_EQ(picture->body.substr(1, 3), "PNG");
    EXPECT_EQ(findFile(files, ""), findFile(files, "index.html"));
    // Names are compared as they stand: no dot segments resolved, no percent decoding, no doubled
    // slash merged, no case ignored.
    for (const char* outside : {"img/../index.html", "../CMakeLists.txt", "%2e%2e/index.html",
                                "/index.html", "img/", "img//menu.png", "IMG/menu.png"})
        EXPECT_EQ(findFile(files, outside), nullptr) << outside;
}

} // namespace
} // namespace tallyra::pages
