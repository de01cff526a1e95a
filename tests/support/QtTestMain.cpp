// Test main for Qt code: private config and runtime folders, an application object, then
// GoogleTest. Widget code gets a QApplication on the offscreen platform. Service code, built
// with CORVELLE_TEST_CORE_APP, gets a QCoreApplication, so nothing in it can lean on a GUI; only
// a copy started as a child on a private X server (QT_QPA_PLATFORM=xcb) gets a QGuiApplication,
// for the window questions it asks there.
#include "ScopedTempDir.h"

#include <gtest/gtest.h>

#ifdef CORVELLE_TEST_CORE_APP
#include <QCoreApplication>
#include <QGuiApplication>
#else
#include <QApplication>
#endif

#include <memory>

int main(int argc, char** argv)
{
    const corvelle::testing::ScopedTempDir runtime("cv-runtime");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
#ifdef CORVELLE_TEST_CORE_APP
    std::unique_ptr<QCoreApplication> app;
    if (qgetenv("QT_QPA_PLATFORM") == "xcb")
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
#else
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
