/*
 * Tests SoundManager through two fakes that it takes ownership of: an audio output that records
 * open attempts, played paths and volumes and can refuse to open, and settings that hold the
 * enabled flag and the volume and count saves. The fakes write into shared structs that the
 * fixture keeps, so a test can still read what happened after handing the fakes to the manager.
 * The cases cover the saved volume applied at construction, switching sound on and off, clamping
 * and saving the volume, a missing sound file and a machine without an audio device. Two more
 * tests drive the real SDL output, once on its dummy driver and once with a driver that does not
 * exist.
 */
#include "services/sdl_audio_output.h"
#include "services/sound_manager.h"
#include "support/scoped_user_folders.h"
#include "utils/logger.h"
#include "utils/paths.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QDataStream>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Records what the manager asks of the output; can refuse to open.
struct RecordingOutput : AudioOutput {
    // The test holds this through a shared_ptr, so the records outlive the handover of the output
    // to the manager.
    struct Log {
        int open_attempts = 0;
        QStringList played;
        QList<double> volumes;
    };
    RecordingOutput(std::shared_ptr<Log> log, bool can_open) : log_(std::move(log)), can_open_(can_open) {}
    void open() override
    {
        // Counted before the refusal, so an attempt that throws is still recorded.
        ++log_->open_attempts;
        if (!can_open_) {
            throw std::runtime_error("no audio device");
        }
        open_ = true;
    }
    bool is_open() const override { return open_; }
    void play_file(const QString& path) override
    {
        // Throws for a missing path, as the real output does for "/nonexistent/1eagle.wav" below,
        // so the manager's failure handling gets exercised.
        if (!QFile::exists(path)) {
            throw std::runtime_error("Sound file not found: " + path.toStdString());
        }
        log_->played << path;
    }
    void set_volume(double fraction) override { log_->volumes << fraction; }
    // Never reports playback, so no test here waits for a sound to finish.
    bool is_playing() const override { return false; }

    std::shared_ptr<Log> log_;
    bool can_open_;
    bool open_ = false;
};

struct FixedSettings : SoundSettings {
    struct State {
        bool enabled = true;
        double volume = 0.2;
        int saves = 0;
    };
    explicit FixedSettings(std::shared_ptr<State> state) : state_(std::move(state)) {}
    bool enable_sound() const override { return state_->enabled; }
    double sound_volume() const override { return state_->volume; }
    void store_volume(double fraction, bool save) override
    {
        state_->volume = fraction;
        // Only a call with save set adds to the count, which is how the tests tell storing a
        // volume from saving it.
        state_->saves += save ? 1 : 0;
    }
    std::shared_ptr<State> state_;
};

// Copies the chime into the development run's source root.
void install_sound(const ScopedUserFolders& folders)
{
    // ASSERT_TRUE inside a void helper only returns from the helper, and a failed copy still marks
    // the test as failed.
    QDir(folders.source()).mkpath(QStringLiteral("assets/sounds"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets/sounds/1eagle.wav"),
                            folders.source() + QStringLiteral("/assets/sounds/1eagle.wav")));
}

class SoundManagerTest : public ::testing::Test {
protected:
    SoundManager make(bool can_open = true)
    {
        // Each manager gets fresh fakes that write into the fixture's shared log and state, so a
        // test can change the settings before it calls make.
        return SoundManager(std::make_unique<RecordingOutput>(output_, can_open),
                            std::make_unique<FixedSettings>(settings_));
    }
    ScopedUserFolders folders_;
    std::shared_ptr<RecordingOutput::Log> output_ = std::make_shared<RecordingOutput::Log>();
    std::shared_ptr<FixedSettings::State> settings_ = std::make_shared<FixedSettings::State>();
};

} // namespace

TEST_F(SoundManagerTest, PlaysTheChimeFromTheAssetsAtTheSavedVolume)
{
    install_sound(folders_);
    // Set before make because the constructor reads the saved volume and hands it to the output,
    // as the check on volumes shows.
    settings_->volume = 0.35;
    SoundManager manager = make();
    EXPECT_TRUE(manager.is_enabled());
    ASSERT_FALSE(output_->volumes.isEmpty());
    EXPECT_DOUBLE_EQ(output_->volumes.back(), 0.35);

    manager.play(Sound::EAGLE);
    ASSERT_EQ(output_->played.size(), 1);
    EXPECT_TRUE(output_->played[0].endsWith(QStringLiteral("/assets/sounds/1eagle.wav")));
}

TEST_F(SoundManagerTest, SwitchedOffInTheSettingsIsSilent)
{
    install_sound(folders_);
    settings_->enabled = false;
    SoundManager manager = make();
    manager.play(Sound::EAGLE);
    // When sound is switched off in the settings, play never reaches the output. Switching it on
    // at run time then lets the same call through.
    EXPECT_TRUE(output_->played.isEmpty());
    manager.set_is_enabled(true);
    manager.play(Sound::EAGLE);
    EXPECT_EQ(output_->played.size(), 1);
}

TEST_F(SoundManagerTest, VolumeIsStoredAndSavedOnlyWhenAsked)
{
    SoundManager manager = make();
    // With false, the value goes into the settings without counting as a save.
    manager.set_volume(0.0, false);
    EXPECT_DOUBLE_EQ(output_->volumes.back(), 0.0);
    EXPECT_DOUBLE_EQ(settings_->volume, 0.0);
    EXPECT_EQ(settings_->saves, 0);
    // When the save flag is left out, the value is clamped to 1.0 before it reaches the output,
    // and the save count goes from 0 to 1.
    manager.set_volume(1.7);
    EXPECT_DOUBLE_EQ(output_->volumes.back(), 1.0);
    EXPECT_EQ(settings_->saves, 1);
}

TEST_F(SoundManagerTest, MissingFilePrintsTheFailureAndDoesNotRaise)
{
    // There is no install_sound here, so the chime file is missing and the fake's play_file
    // throws. The manager must catch the error and print one "Failed to play sound: " line per
    // call, two in all.
    SoundManager manager = make();
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(manager.play(Sound::EAGLE));
    EXPECT_NO_THROW(manager.play(Sound::EAGLE));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(QString::fromStdString(out).count(QStringLiteral("Failed to play sound: ")), 2) << out;
}

TEST_F(SoundManagerTest, MachineWithoutAudioIsSilentAndLogsOnce)
{
    install_sound(folders_);
    // Reset so the log file holds only this test's lines, and reset again at the end so later
    // tests start clean.
    GlobalLogger::reset_for_tests();
    SoundManager manager = make(false);
    EXPECT_FALSE(manager.has_output());
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(manager.play(Sound::EAGLE));
    EXPECT_NO_THROW(manager.play(Sound::EAGLE));
    // A missing device goes to the log, not to stdout, and the output is never asked to play.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a missing device is not a play failure";
    EXPECT_TRUE(output_->played.isEmpty());

    QFile log(GlobalLogger::log_file_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The construction and both plays all meet the missing device, yet the message is logged only
    // once.
    EXPECT_EQ(log.readAll().count("Sound output unavailable"), 1);
    GlobalLogger::reset_for_tests();
}

// The real mixer on SDL's dummy driver (set by the test environment): the
// chime loads, plays and runs to its end.
namespace {

// An 8 kHz, 8-bit mono WAV file of `seconds` of silence.
void write_silence_wav(const QString& path, int seconds)
{
    // One byte per sample at 8000 samples a second, so 60 seconds make 480000 bytes of data.
    const quint32 rate = 8000;
    const quint32 samples = rate * quint32(seconds);
    QByteArray wav;
    QDataStream out(&wav, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the fmt chunk and
    // 8 of the data header. That is 36 plus the samples, or 480036 for a minute.
    out << quint32(36 + samples);
    out.writeRawData("WAVEfmt ", 8);
    // Standard PCM fmt chunk: chunk size 16, format 1, one channel, the sample rate, a byte rate
    // equal to the rate because each frame is one byte, block align 1 and 8 bits.
    out << quint32(16) << quint16(1) << quint16(1) << rate << rate << quint16(1) << quint16(8);
    out.writeRawData("data", 4);
    out << samples;
    // 0x80 is the midpoint of unsigned 8-bit PCM, so the data is silence.
    wav.append(QByteArray(qsizetype(samples), char(0x80)));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(wav);
}

} // namespace

TEST(SdlAudioOutput, PlaysTheChimeOnTheDummyDriver)
{
    // Skips rather than fails unless the environment selected SDL's dummy driver.
    if (qEnvironmentVariable("SDL_AUDIODRIVER") != QStringLiteral("dummy")) {
        GTEST_SKIP() << "needs SDL_AUDIODRIVER=dummy";
    }
    SdlAudioOutput output;
    ASSERT_NO_THROW(output.open());
    output.set_volume(0.2);
    // A minute of silence is still playing however slow the machine is.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString minute = folder.filePath(QStringLiteral("minute.wav"));
    write_silence_wav(minute, 60);
    output.play_file(minute);
    // The minute has only just begun, so playback is under way even on a slow machine.
    EXPECT_TRUE(output.is_playing());
    // Played again before the end: the chime replaces it rather than failing.
    output.play_file(QStringLiteral(ZENTROVA_SOURCE_ROOT "/assets/sounds/1eagle.wav"));
    // Waits up to 20 seconds for the chime to end, which also shows that the minute of silence is
    // no longer playing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !output.is_playing(); }, 20000));
    EXPECT_THROW(output.play_file(QStringLiteral("/nonexistent/1eagle.wav")), std::runtime_error);
}

TEST(SdlAudioOutput, UnknownDriverFailsToOpenWithTheReason)
{
    // Saved and put back afterwards, so later tests see the driver the environment chose.
    const QByteArray previous = qgetenv("SDL_AUDIODRIVER");
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    {
        SdlAudioOutput output;
        // A failed open throws and leaves the output closed.
        EXPECT_THROW(output.open(), std::runtime_error);
        EXPECT_FALSE(output.is_open());
    }
    qputenv("SDL_AUDIODRIVER", previous);
}
