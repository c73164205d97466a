// Leaks on purpose, from code the toolkit's event loop calls, then quits normally. Under
// LeakSanitizer with the project's suppressions this must be reported: the suppressions
// may cover the toolkit's own one-time allocations, never an allocation of ours that
// merely has the toolkit's frames further up its stack.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// Kept in a volatile global of its own so that the compiler cannot drop the allocation,
// then forgotten before the program ends.
void* volatile g_planted = nullptr;

__attribute__((noinline)) void lumivexPlantedLeak()
{
    g_planted = new char[4096];
    g_planted = nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    window.show();
    QTimer::singleShot(0, &window, [] {
        lumivexPlantedLeak();
        QCoreApplication::exit(0);
    });
    const int code = QApplication::exec();
    std::puts("event loop ended");
    return code;
}
