#pragma once
#include <QString>
#include <QStringList>

namespace fw::plugins {

struct Launch {
  QString program;
  QStringList arguments;
};

// The detached launch that starts `program` with `arguments` once the process
// `pid` has ended (so the new instance does not hand over to the old one),
// waiting at most about ten seconds. The arguments travel as positional
// parameters and are never read as shell text.
Launch relaunch_after_exit(qint64 pid, const QString& program, const QStringList& arguments);

}  // namespace fw::plugins
