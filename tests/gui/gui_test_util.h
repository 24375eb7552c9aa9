// Small helpers of the dialog tests: waiting on the event loop, finding controls by name.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTest>
#include <QWidget>

namespace qlx::test {

// Processes events until `done` holds; false after 20 s (a hung build, never a timing check).
template <class Pred>
[[nodiscard]] bool WaitFor(Pred done) {
  return QTest::qWaitFor(done, 20000);
}

// The child of `parent` named `name`, which must exist.
template <class T>
T* Control(const QWidget& parent, const char* name) {
  return parent.findChild<T*>(QString::fromLatin1(name));
}

}  // namespace qlx::test
