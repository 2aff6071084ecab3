#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace vexlo::test
{
// Sets, clears or empties environment variables for the life of the object,
// then puts back what was there. The catalogue reads the variables at each
// scan, so a test sees only the library folders it sets up.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved)
        {
            if (value.has_value())
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }
    }

    void set (const std::string& name, const std::string& value)
    {
        save (name);
        ::setenv (name.c_str(), value.c_str(), 1);
    }

    void unset (const std::string& name)
    {
        save (name);
        ::unsetenv (name.c_str());
    }

private:
    void save (const std::string& name)
    {
        if (saved.count (name) != 0)
            return;

        const char* value = std::getenv (name.c_str());
        saved[name] = value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> saved;
};
} // namespace vexlo::test
