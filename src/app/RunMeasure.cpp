/*
 * Times a stretch of code with one monotonic timer and writes the result as a debug line.
 * Destruction logs the last stretch, while mark() logs the current one and begins the next, so one
 * object can time several steps in turn.
 */
#include "app/RunMeasure.h"

#include <QDebug>

RunMeasure::RunMeasure(const QString& functionName, int line, const QString& description,
                       std::function<bool(qint64)> skip)
    : m_timer(std::make_unique<QElapsedTimer>())
    , m_description(description)
    , m_functionName(functionName)
    , m_startLine(line)
    , m_skip(std::move(skip))
{
    m_timer->start();
}

RunMeasure::~RunMeasure()
{
    // The destructor cannot know the line it runs at, so -1 stands as the end line.
    if (m_timer)
        log(-1);
    m_timer.reset();
}

void RunMeasure::log(int endLine)
{
    if (m_skip && m_skip(m_timer->elapsed()))
        return;
    QString text;
    if (!m_description.isEmpty()) {
        text = QStringLiteral("%1, RunMeasure = %2[%3-%4]: %5ms")
                   .arg(m_description)
                   .arg(m_functionName)
                   .arg(m_startLine)
                   .arg(endLine)
                   .arg(m_timer->elapsed());
    } else {
        text = QStringLiteral("RunMeasure = %1[%2-%3]: %4ms")
                   .arg(m_functionName)
                   .arg(m_startLine)
                   .arg(endLine)
                   .arg(m_timer->elapsed());
    }
    qDebug() << text;
}

qint64 RunMeasure::restart(int line)
{
    const qint64 elapsed = m_timer->restart();
    m_startLine = line;
    return elapsed;
}

qint64 RunMeasure::mark(int line)
{
    // Logging comes first because restart() resets both the timer and the start line that log()
    // prints.
    log(line);
    return restart(line);
}
