/*
 * Runs the snapshot program as a child process and checks what it writes. The registered names are
 * split into 16 interleaved shares, and each share must produce a light and a dark PNG per name,
 * none of them blank. An unknown name must be refused with nothing written, and the popover's
 * light and dark images must differ. run returns the program's standard output as lines and sets
 * status to its exit code, or to -1 when it did not exit normally.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// The views are rendered in this many shares, side by side: all of them in one program takes minutes in
// a sanitizer build.
constexpr int shares = 16;

QStringList run(const QStringList& args, int* status)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed so the child uses its embedded machine rather than whatever machine the caller's
    // environment names.
    env.remove(QStringLiteral("LUMIVO_MACHINE"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LUMIVO_SNAPSHOTS), args);
    // A guard against a hang, far above what a share takes.
    if (!process.waitForFinished(120000))
        ADD_FAILURE() << "lumivo-snapshots did not finish within 120 s";
    *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Blank: nothing drawn, or one colour all over.
bool isBlank(const QImage& image)
{
    // Example: an 800×600 image has 480000 pixels. It is blank when fewer than 120000 are at all
    // opaque, or when fewer than 4800 differ from the top-left pixel.
    const QRgb first = image.pixel(0, 0);
    qsizetype differing = 0;
    qsizetype opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            differing += p != first;
            opaque += qAlpha(p) > 0;
        }
    const qsizetype all = qsizetype(image.width()) * image.height();
    return opaque < all / 4 || differing < all / 100;
}

} // namespace

class SnapshotShare : public ::testing::TestWithParam<int> {};

TEST_P(SnapshotShare, EveryViewIsWrittenLightAndDarkAndShowsSomething)
{
    int status = 0;
    const QStringList names = run({QStringLiteral("--list")}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(names.contains(QStringLiteral("popover"))) << names.join(QLatin1Char(' ')).toStdString();
    QStringList share;
    // Share k takes names k, k+16, k+32 and so on. With 40 names, share 3 renders 3, 19 and 35,
    // and the 16 shares together cover every name exactly once.
    for (qsizetype i = GetParam(); i < names.size(); i += shares)
        share.append(names[i]);

    QTemporaryDir out;
    run(QStringList{out.path()} + share, &status);
    ASSERT_EQ(status, 0);
    // Exactly two files per named view. Any extra file would mean views outside this share were
    // rendered.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 2 * share.size()) << "the views named, and only those";
    for (const QString& name : share)
        for (const QString& file : {name + QStringLiteral(".png"), name + QStringLiteral("-dark.png")}) {
            SCOPED_TRACE(file.toStdString());
            const QImage image(QDir(out.path()).filePath(file));
            ASSERT_FALSE(image.isNull());
            EXPECT_FALSE(isBlank(image));
        }
}

TEST(Snapshots, AnUnknownNameIsRefused)
{
    QTemporaryDir out;
    int status = 0;
    run({out.path(), QStringLiteral("popover"), QStringLiteral("no-such-view")}, &status);
    // 64 is main's code for a name that is not registered. Every name is checked before any
    // rendering starts, so the directory stays empty even though popover is valid.
    EXPECT_EQ(status, 64);
    EXPECT_TRUE(QDir(out.path()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Shares, SnapshotShare, ::testing::Range(0, shares));

TEST(Snapshots, LightAndDarkDiffer)
{
    QTemporaryDir out;
    int status = 0;
    run({out.path(), QStringLiteral("popover")}, &status);
    ASSERT_EQ(status, 0);
    const QImage light(QDir(out.path()).filePath(QStringLiteral("popover.png")));
    const QImage dark(QDir(out.path()).filePath(QStringLiteral("popover-dark.png")));
    ASSERT_FALSE(light.isNull());
    EXPECT_NE(light, dark);
}
