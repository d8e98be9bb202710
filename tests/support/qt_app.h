#pragma once
// One QCoreApplication for a test program, created on first use and kept for the process.
#include <QCoreApplication>

namespace testsupport {

inline QCoreApplication& EnsureCoreApplication() {
    static int argc = 1;
    static char name[] = "csiu_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}

}  // namespace testsupport
