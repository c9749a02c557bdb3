#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

QStringList run(const QStringList& args, int* status)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LUMIVO_MACHINE"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LUMIVO_SNAPSHOTS), args);
    process.waitForFinished(120000);
    *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Blank: nothing drawn, or one colour all over.
bool isBlank(const QImage& image)
{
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

TEST(Snapshots, EveryViewIsWrittenLightAndDarkAndShowsSomething)
{
    int status = 0;
    const QStringList names = run({QStringLiteral("--list")}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(names.contains(QStringLiteral("popover"))) << names.join(QLatin1Char(' ')).toStdString();

    QTemporaryDir out;
    run({out.path()}, &status);
    ASSERT_EQ(status, 0);
    for (const QString& name : names)
        for (const QString& file : {name + QStringLiteral(".png"), name + QStringLiteral("-dark.png")}) {
            SCOPED_TRACE(file.toStdString());
            const QImage image(QDir(out.path()).filePath(file));
            ASSERT_FALSE(image.isNull());
            EXPECT_FALSE(isBlank(image));
        }
}

TEST(Snapshots, LightAndDarkDiffer)
{
    QTemporaryDir out;
    int status = 0;
    run({out.path()}, &status);
    ASSERT_EQ(status, 0);
    const QImage light(QDir(out.path()).filePath(QStringLiteral("popover.png")));
    const QImage dark(QDir(out.path()).filePath(QStringLiteral("popover-dark.png")));
    ASSERT_FALSE(light.isNull());
    EXPECT_NE(light, dark);
}
