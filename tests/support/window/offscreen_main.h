#pragma once

#include <QApplication>
#include <QTest>

// Before the QApplication: Qt's offscreen platform unless QT_QPA_PLATFORM names another,
// so window tests need no display, and Qt's own file dialog, which tests can answer.
void UseOffscreenPlatform();

// Runs a QtTest class on the platform UseOffscreenPlatform chooses.
#define KRO_OFFSCREEN_TEST_MAIN(TestClass)                                                         \
    int main(int argc, char* argv[])                                                               \
    {                                                                                              \
        UseOffscreenPlatform();                                                                    \
        QApplication application(argc, argv);                                                      \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
