// Shape checks that stand where the array library's indexing and element-wise operations would
// fail: each raises korvane::Error naming the array and what it lacks.
#pragma once

#include <cstdio>
#include <string>

#include "korvane/frame/array.h"

namespace korvane {

// A number as the library's messages show it: six significant digits.
inline std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

inline std::string shapeText(Index rows, Index cols) {
    return std::to_string(rows) + " x " + std::to_string(cols);
}

// N = nx ny, which must fit an index.
inline Index cellCount(Index nx, Index ny) {
    Index n = 0;
    if (__builtin_mul_overflow(nx, ny, &n)) {
        throw Error("Maximum variable size exceeded: a mesh of " + std::to_string(nx) + " x " +
                    std::to_string(ny) + " cells");
    }
    return n;
}

// a(1 .. n) in linear order must exist.
template <class A>
void requireElements(const A& a, Index n, const char* name) {
    if (a.size() < n) {
        throw Error("Index exceeds matrix dimensions: " + std::string(name) + " needs " +
                    std::to_string(n) + " elements, it has " + std::to_string(a.size()));
    }
}

// a(1 .. rows, 1 .. cols) must exist.
template <class A>
void requireAtLeast(const A& a, Index rows, Index cols, const char* name) {
    if (a.rows() < rows || a.cols() < cols) {
        throw Error("Index exceeds matrix dimensions: " + std::string(name) + " needs at least " +
                    shapeText(rows, cols) + ", it is " + shapeText(a.rows(), a.cols()));
    }
}

// Operands of an element-wise operation or a sum must have the same shape.
inline void requireSameShape(Index rows, Index cols, Index otherRows, Index otherCols,
                             const char* name) {
    if (rows != otherRows || cols != otherCols) {
        throw Error("Matrix dimensions must agree: " + std::string(name) + " is " +
                    shapeText(otherRows, otherCols) + ", " + shapeText(rows, cols) + " is needed");
    }
}

// The inner dimensions of a matrix product must agree.
inline void requireInnerDimension(Index needed, Index rows, const char* name) {
    if (rows != needed) {
        throw Error("Inner matrix dimensions must agree: " + std::string(name) + " has " +
                    std::to_string(rows) + " rows, " + std::to_string(needed) + " are needed");
    }
}

}  // namespace korvane
