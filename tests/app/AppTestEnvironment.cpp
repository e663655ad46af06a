// Every test process gets its own settings and voicebank folders, so no test
// ever writes into the real home folder, even those that use no fixture.
#include "AppTestSupport.h"
#include <cstdlib>
#include <memory>

namespace
{
class AppFoldersEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A helper process started by a concurrency test works in its parent's folders.
        if (std::getenv ("LIRAVA_TEST_CHILD_ROLE") == nullptr)
            folders = std::make_unique<LiravaTest::ScopedAppFolders>();
    }
    void TearDown() override { folders.reset(); }

private:
    std::unique_ptr<LiravaTest::ScopedAppFolders> folders;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new AppFoldersEnvironment());
} // namespace
