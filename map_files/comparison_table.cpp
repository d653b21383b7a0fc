#include "map_files/comparison_table.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace map_files {

namespace {

struct Column {
    const char* csv;
    const char* printed;
    double MethodRun::*value;
};

const Column kColumns[] = {
    {"iterations", "iterations", &MethodRun::iterations},
    {"seconds", "time s", &MethodRun::seconds},
    {"data_misfit_pct", "misfit %", &MethodRun::dataMisfitPercent},
    {"error_pct", "error %", &MethodRun::errorPercent},
    {"object_error_pct", "object %", &MethodRun::objectErrorPercent},
    {"background_error_pct", "backgr. %", &MethodRun::backgroundErrorPercent},
    {"position_error", "position", &MethodRun::positionError},
    {"shape_error_pct", "shape %", &MethodRun::shapeErrorPercent},
};

std::vector<double> valuesOf(const MethodRuns& m, double MethodRun::*value) {
    std::vector<double> values;
    for (const MethodRun& run : m.runs) {
        values.push_back(run.*value);
    }
    return values;
}

std::string printed(const Spread& s, std::size_t runs) {
    char text[48];
    if (std::isnan(s.mean)) {
        return "n/a";
    }
    if (runs > 1) {
        std::snprintf(text, sizeof text, "%.3g+-%.2g", s.mean, s.deviation);
    } else {
        std::snprintf(text, sizeof text, "%.3g", s.mean);
    }
    return text;
}

std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

}  // namespace

Spread spreadOf(const std::vector<double>& values) {
    double sum = 0;
    int count = 0;
    for (const double v : values) {
        if (!std::isnan(v)) {
            sum += v;
            ++count;
        }
    }
    if (count == 0) {
        return {NAN, NAN};
    }
    const double mean = sum / count;
    double squares = 0;
    for (const double v : values) {
        if (!std::isnan(v)) {
            squares += (v - mean) * (v - mean);
        }
    }
    return {mean, count > 1 ? std::sqrt(squares / (count - 1)) : 0.0};
}

std::string comparisonTable(const std::vector<MethodRuns>& methods) {
    constexpr std::size_t kMethodWidth = 17, kWidth = 17;
    std::string table = padded("method", kMethodWidth) + padded("runs", 6);
    for (const Column& c : kColumns) {
        table += padded(c.printed, kWidth);
    }
    table += "\n";
    for (const MethodRuns& m : methods) {
        std::string line =
            padded(m.method, kMethodWidth) + padded(std::to_string(m.runs.size()), 6);
        for (const Column& c : kColumns) {
            line += padded(printed(spreadOf(valuesOf(m, c.value)), m.runs.size()), kWidth);
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        table += line + "\n";
    }
    return table;
}

void writeComparisonTable(const std::string& path, const std::vector<MethodRuns>& methods) {
    std::ofstream out(path);
    out << "method,runs";
    for (const Column& c : kColumns) {
        out << ',' << c.csv << ',' << c.csv << "_sd";
    }
    out << '\n';
    for (const MethodRuns& m : methods) {
        out << m.method << ',' << m.runs.size();
        for (const Column& c : kColumns) {
            const Spread s = spreadOf(valuesOf(m, c.value));
            char text[64];
            std::snprintf(text, sizeof text, ",%.17g,%.17g", s.mean, s.deviation);
            out << text;
        }
        out << '\n';
    }
    if (!out.flush()) {
        throw std::runtime_error(path + ": cannot be written");
    }
}

}  // namespace map_files
