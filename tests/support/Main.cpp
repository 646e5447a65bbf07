/*
 * Runs all tests on a thread that is a single-threaded COM apartment.
 */
#include <gtest/gtest.h>

#include <objbase.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int nResult = RUN_ALL_TESTS();
    CoUninitialize();
    return nResult;
}
