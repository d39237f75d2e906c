#pragma once

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>

// Scoped timer: writes one debug line with the time the measured work took, when it is
// destroyed (and on mark()), unless the skip filter answers true for the elapsed time.
class RunMeasure {
public:
    RunMeasure(const QString& functionName, int line, const QString& description = QString(),
               std::function<bool(qint64)> skip = {});
    ~RunMeasure();

    RunMeasure(const RunMeasure&) = delete;
    RunMeasure& operator=(const RunMeasure&) = delete;

    void log(int endLine);
    qint64 restart(int line);
    qint64 mark(int line);

private:
    std::unique_ptr<QElapsedTimer> m_timer;
    QString m_description;
    QString m_functionName;
    int m_startLine;
    std::function<bool(qint64)> m_skip;
};
