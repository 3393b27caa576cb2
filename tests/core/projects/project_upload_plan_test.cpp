/*
 * Tests the upload plan: plan_uploads keeps only answer entries that were in the sent structure
 * and resolve to a regular file inside the project, resolve_project_file maps a [ROOT] path to a
 * disk path, and cut_upload_batches groups items by count and size.
 */
#include "core/projects/project_upload_plan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Writes size bytes of 'x', creating parent folders as needed.
void write_file(const QString& path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
}

QList<int> batch_sizes(const QList<QList<UploadItem>>& batches)
{
    QList<int> sizes;
    for (const auto& batch : batches) {
        sizes.append(int(batch.size()));
    }
    return sizes;
}

} // namespace

TEST(ProjectUploadPlanTest, OnlySentFilesInsideTheProjectAreUploaded)
{
    QTemporaryDir outside;
    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    write_file(dir.filePath("src/a.py"), 3);
    write_file(dir.filePath("b.py"), 3);
    write_file(outside.filePath(".ssh/id_rsa"), 10);
    write_file(dir.filePath("not_sent.py"), 3);
    // key.py is a symbolic link that leads out of the project.
    ASSERT_TRUE(QFile::link(outside.filePath(".ssh/id_rsa"), dir.filePath("key.py")));

    const Json structure = {{"[ROOT]/", "DIRECTORY"},
                            {"[ROOT]/src", "DIRECTORY"},
                            {"[ROOT]/src/a.py", "h1"},
                            {"[ROOT]/b.py", "h2"},
                            {"[ROOT]/key.py", "h3"},
                            {"[ROOT]/../../.ssh/id_rsa", "h4"}};
    // Each answer entry but b.py is refused: one escapes by ../, one is a link leading outside,
    // one was never sent, one is a directory, and the backslash spelling does not match any sent
    // key.
    const Json missing = {{"[ROOT]/../../.ssh/id_rsa", "h4"}, {"[ROOT]/key.py", "h3"},
                          {"[ROOT]/not_sent.py", "h5"},      {"[ROOT]/src", "x"},
                          {"[ROOT]\\src\\a.py", "h1"},       {"[ROOT]/b.py", "h2"}};
    const QList<UploadItem> items = plan_uploads(root, structure, missing);
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].project_path, QStringLiteral("[ROOT]/b.py"));
    EXPECT_EQ(items[0].hash, QStringLiteral("h2"));
    // The size comes from the file on disk: 3 bytes.
    EXPECT_EQ(items[0].size, 3);

    EXPECT_EQ(resolve_project_file(root, QStringLiteral("[ROOT]/../../.ssh/id_rsa")), std::nullopt);
    EXPECT_EQ(resolve_project_file(root, QStringLiteral("[ROOT]/key.py")), std::nullopt);
    // resolve_project_file itself accepts backslash separators.
    EXPECT_EQ(resolve_project_file(root, QStringLiteral("[ROOT]\\src\\a.py")), dir.filePath("src/a.py"));
    // [ROOT] without a slash names no file.
    EXPECT_EQ(resolve_project_file(root, QStringLiteral("[ROOT]")), std::nullopt);
}

TEST(ProjectUploadPlanTest, BatchesHoldAHundredFilesAndFourMebibytes)
{
    QList<UploadItem> items;
    for (int i = 0; i < 250; ++i) {
        // 100 files of 10 KiB take about 1 MB, so the 100-file cap cuts these 250 into 100, 100
        // and 50.
        items.append({QStringLiteral("[ROOT]/f%1").arg(i), "h", {}, 10 * 1024});
    }
    EXPECT_EQ(batch_sizes(cut_upload_batches(items)), (QList<int>{100, 100, 50}));

    // A 5 MiB file between small ones travels alone.
    QList<UploadItem> mixed = {{"[ROOT]/a", "h", {}, 10}, {"[ROOT]/big", "h", {}, 5 * 1024 * 1024},
                               {"[ROOT]/b", "h", {}, 10}};
    EXPECT_EQ(batch_sizes(cut_upload_batches(mixed)), (QList<int>{1, 1, 1}));
    // Exactly 4 MiB still fits one batch.
    QList<UploadItem> exact = {{"[ROOT]/a", "h", {}, 2 * 1024 * 1024}, {"[ROOT]/b", "h", {}, 2 * 1024 * 1024}};
    EXPECT_EQ(batch_sizes(cut_upload_batches(exact)), (QList<int>{2}));
    EXPECT_TRUE(cut_upload_batches({}).isEmpty());
}
