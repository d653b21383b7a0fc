#include "korvane/platform/free_memory.h"

#include <fstream>
#include <sstream>

namespace korvane {

// The line reads "MemAvailable:   12345678 kB".
std::optional<double> availableMemoryBytes(const std::string& meminfo) {
    std::ifstream file(meminfo);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string name;
        double kibibytes = 0;
        std::string unit;
        if (fields >> name >> kibibytes >> unit && name == "MemAvailable:" && unit == "kB") {
            return kibibytes * 1024.0;
        }
    }
    return std::nullopt;
}

}  // namespace korvane
