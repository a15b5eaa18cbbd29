#pragma once
// A delegate of the photo library (or of the older manager) that counts the reloads it is
// told of and checks that each comes on the GUI thread.

#include <QCoreApplication>
#include <QObject>
#include <QThread>

namespace photo_tests {

template <class DelegateInterface>
class ReloadRecorder : public QObject, public DelegateInterface {
public:
    int calls = 0;
    bool onGuiThread = true;
    void photoLibraryDidReload() override
    {
        ++calls;
        onGuiThread &= QThread::currentThread() == qApp->thread();
    }
};

} // namespace photo_tests
