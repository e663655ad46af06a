/*
 * Tests the functions that read model files from disk: loading a file whole, reading JSON that is
 * plain or wrapped in a container, and finding a file by wildcard. The fixture gives each test its
 * own temporary folder, made before the body and deleted after it; the tests write their input
 * there and pass the resulting path to the reader. Failures arrive as exceptions, whose type or
 * text is compared, and a failed JSON read has to leave its output object empty.
 */
#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/resources/ModelDataFiles.h"
#include "tests/app/SettingsTestSupport.h"
#include "tools/modelwriter/ModelFileWriter.h"

namespace
{
namespace Files = Zel::SynthRT::Resource;
using Tvk::Writer::Bytes;
using Tvk::Writer::ContainerKind;

struct ModelDataFiles : ::testing::Test
{
    // Only picks an unused path. It must stay declared above folder, whose initialiser reads it.
    juce::TemporaryFile folderHolder;
    juce::File folder = folderHolder.getFile();

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    std::string write (const std::string& name, const Bytes& bytes)
    {
        const auto file = folder.getChildFile (name);
        Tvk::Writer::writeFile (file.getFullPathName().toStdString(), bytes);
        return file.getFullPathName().toStdString();
    }

    std::string write (const std::string& name, const std::string& text) { return write (name, Bytes (text.begin(), text.end())); }

    // Turns the outcome of a JSON read into text, so that an unexpected success shows up as a
    // mismatch against "(no error)".
    std::string jsonError (const std::string& path)
    {
        picojson::object out;
        try
        {
            Files::readJsonFile (out, path);
        }
        catch (const std::exception& e)
        {
            EXPECT_TRUE (out.empty());
            return e.what();
        }
        return "(no error)";
    }
};
} // namespace

TEST_F (ModelDataFiles, ReadsWholeFiles)
{
    const Bytes content { 0, 1, 2, 255, 'x' };
    // Starts with stale values to show that reading replaces the contents and does not append to
    // them.
    std::vector<std::uint8_t> bytes { 9, 9 };
    Files::readWholeFile (bytes, write ("a.bin", content).c_str());
    EXPECT_EQ (bytes, content);

    // The vector still holds the five bytes read above, so an empty file has to clear it.
    Files::readWholeFile (bytes, write ("empty.bin", Bytes {}).c_str());
    EXPECT_TRUE (bytes.empty());

    EXPECT_THROW (Files::readWholeFile (bytes, folder.getChildFile ("missing").getFullPathName().toRawUTF8()), std::length_error);
    EXPECT_THROW (Files::readWholeFile (bytes, nullptr), std::length_error);
}

TEST_F (ModelDataFiles, WhatIsNotARegularFileIsNeverOpened)
{
    // A pipe named as a model file: a blocking open would hold the loading thread for good.
    const auto fifo = folder.getChildFile ("timing.bin");
    ASSERT_TRUE (Zel::lrva::testing::makeFifo (fifo));
    // Has to exist before the read starts, since hadToUnblock is asked afterwards whether the read
    // got stuck.
    const Zel::lrva::testing::FifoUnblocker unblocker (fifo);

    std::vector<std::uint8_t> bytes { 9 };
    try
    {
        Files::readWholeFile (bytes, fifo.getFullPathName().toRawUTF8());
        ADD_FAILURE() << "read a pipe as a model file";
    }
    catch (const std::length_error& e)
    {
        EXPECT_NE (std::string (e.what()).find ("not a regular file"), std::string::npos) << e.what();
    }
    EXPECT_FALSE (unblocker.hadToUnblock()) << "held in a blocking open()";
    EXPECT_EQ (bytes, std::vector<std::uint8_t> { 9 }) << "left as it was";
}

TEST_F (ModelDataFiles, ReadsPlainAndContainedJson)
{
    const std::string json = "{\"TIMBRE_MODEL\":\"t.vtmb\",\"n\":3}";
    for (auto kind : { ContainerKind::plain, ContainerKind::TMB, ContainerKind::PNV })
    {
        picojson::object out;
        Files::readJsonFile (out, write ("config", Tvk::Writer::wrapContainer (json, kind, 77)));
        EXPECT_EQ (out.at ("TIMBRE_MODEL").get<std::string>(), "t.vtmb") << Tvk::Writer::containerName (kind);
        EXPECT_EQ (out.at ("n").get<double>(), 3.0);
    }

    // Fifteen bytes are parsed as they are, even after a tag; sixteen are unwrapped.
    picojson::object small;
    // One brace, three characters of key, a colon, nine digits and a brace make exactly 15 bytes.
    Files::readJsonFile (small, write ("small", std::string ("{\"a\":123456789}")));
    EXPECT_EQ (small.size(), 1u);
    EXPECT_NE (jsonError (write ("tag15", Bytes { 'V', 'T', 'M', 'B', '{', '}', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ' })).find ("TMB"), std::string::npos);
    EXPECT_EQ (jsonError (write ("tag16", Tvk::Writer::wrapContainer ("", ContainerKind::TMB, 1))), "syntax error at line 1 near: ");
}

TEST_F (ModelDataFiles, ReportsSyntaxAndTypeErrors)
{
    EXPECT_EQ (jsonError (write ("bad", std::string ("{\n\"a\": 1,\n \"b\" 2 \x01tail\nnext"))), "syntax error at line 3 near: 2 tail");
    EXPECT_NE (jsonError (write ("array", std::string ("[1, 2]"))).find ("type mismatch"), std::string::npos);
    EXPECT_NE (jsonError (folder.getChildFile ("missing").getFullPathName().toStdString()).find ("was not found"), std::string::npos);
}

TEST_F (ModelDataFiles, FindsTheFirstMatchingFile)
{
    // A folder whose name fits the pattern must not be returned, only a file.
    folder.getChildFile ("folder.vpit").createDirectory();
    write ("notes.txt", std::string ("x"));
    const auto pitch = write ("model.vpit", std::string ("x"));

    std::string found = "stale";
    Files::findFirstFileWithExtension (found, folder.getFullPathName().toRawUTF8(), "*.vpit");
    EXPECT_EQ (found, pitch);

    // A path naming a file searches that file's folder.
    Files::findFirstFileWithExtension (found, folder.getChildFile ("notes.txt").getFullPathName().toRawUTF8(), "*.vpit");
    EXPECT_EQ (found, pitch);

    Files::findFirstFileWithExtension (found, folder.getFullPathName().toRawUTF8(), "*.vhnv");
    EXPECT_EQ (found, "");
    // A folder that does not exist counts as no match: the stale value is cleared and nothing is
    // thrown.
    found = "stale";
    Files::findFirstFileWithExtension (found, folder.getChildFile ("nowhere/deeper").getFullPathName().toRawUTF8(), "*");
    EXPECT_EQ (found, "");
}
