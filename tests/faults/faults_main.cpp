#include "private_mounts.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Before anything starts a thread: a process with threads cannot change namespace.
    kro::test::EnterPrivateMountNamespace();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
