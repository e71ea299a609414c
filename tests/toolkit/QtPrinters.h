#pragma once
// Lets gtest print Qt's strings readably in failure messages, control
// characters escaped as in C.

#include <gtest/gtest.h>

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << ::testing::PrintToString(text.toStdString());
}
