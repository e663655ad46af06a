#pragma once
// The list of tests that start threads of their own, as both test mains read it: gtest filter
// patterns, one a line, "#" starts a comment, a leading "-" marks a threaded test the
// ThreadSanitizer stage leaves out (still threaded, so still allowed to start threads).
#include <fstream>
#include <string>
#include <vector>

namespace LiravaTest
{

/** gtest's filter patterns: '*' any run, '?' any one character. */
inline bool matchesPattern (const char* pattern, const char* name)
{
    if (*pattern == 0)
        return *name == 0;
    if (*pattern == '*')
        return matchesPattern (pattern + 1, name) || (*name != 0 && matchesPattern (pattern, name + 1));
    return *name != 0 && (*pattern == '?' || *pattern == *name) && matchesPattern (pattern + 1, name + 1);
}

class ThreadedTestList
{
public:
    explicit ThreadedTestList (std::string pathIn) : path (std::move (pathIn)) {}

    bool contains (const std::string& testName)
    {
        if (! read)
        {
            std::ifstream in (path);
            readable = in.good();
            for (std::string line; std::getline (in, line);)
            {
                line = line.substr (0, line.find ('#'));
                const auto first = line.find_first_not_of (" \t-");
                if (first == std::string::npos)
                    continue;
                patterns.push_back (line.substr (first, line.find_last_not_of (" \t") - first + 1));
            }
            read = true;
        }
        for (const auto& p : patterns)
            if (matchesPattern (p.c_str(), testName.c_str()))
                return true;
        return false;
    }

    /** Where the list is, and whether it could be read, for a failure's message. */
    std::string describe() const { return path + (read && ! readable ? " (which could not be read)" : ""); }

private:
    std::string path;
    bool read = false, readable = false;
    std::vector<std::string> patterns;
};

} // namespace LiravaTest
