#pragma once
// Runs one of the built command-line programs as a child process and collects what it said.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>

namespace testsupport {

struct CliRun {
    int exitCode = -1;  // -1: it did not end within the bound and was killed
    std::string out;
    std::string err;
};

// Standard input is the null device: a prompt cannot be answered and must not wait for one.
inline CliRun RunProgram(const std::string& program, const QStringList& arguments,
                         const QProcessEnvironment& environment,
                         const QString& workingDirectory = {}, int boundMs = 60000) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QString::fromStdString(program), arguments);
    CliRun run;
    if (!process.waitForFinished(boundMs)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

}  // namespace testsupport
