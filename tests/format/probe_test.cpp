// Probing the input device on the virtual driver: which entries, rates and
// sizes are accepted, what each probe costs in queries, the records the
// queries carry, and the stereo answer from the capability record.
#include <gtest/gtest.h>

#include <vector>

#include "format/Format.h"
#include "platform/backend/wave_virtual.h"
#include "platform/mmsystem/wavedrv.h"
#include "support/harness.h"

namespace {

class ProbeTest : public zt::UiTest {
 protected:
  void SetUp() override {
    zt::UiTest::SetUp();
    VirtualWaveInstall();
  }
  void Accept(std::vector<VirtualWaveFormat> formats) {
    VirtualWaveSetFormats(true, formats.data(), formats.size());
  }
  static int Queries() { return VirtualWaveCallCount(WC_IN_OPEN); }
  static const CompressionEntry* Entry(int i) { return &CompressionTable[i]; }
};

// Queries an entry costs when the device refuses all of it: one per
// combination of its three lists.
int Combinations(const CompressionEntry* e) {
  return RowCount(e->channels) * RowCount(e->rates) * RowCount(e->sizes);
}

TEST_F(ProbeTest, QueryAsksTheMapperWithoutOpening) {
  Accept({{WAVE_FORMAT_PCM, 1, 8000, 8}});
  BYTE record[20] = {};
  BuildFormatRecord(Entry(0), &MonoStereoChannels[0], &StandardRates[0], &WholeByteSizes[0], record,
                    20);
  EXPECT_TRUE(QueryInputFormat(record));
  BuildFormatRecord(Entry(0), &MonoStereoChannels[1], &StandardRates[0], &WholeByteSizes[0], record,
                    20);
  EXPECT_FALSE(QueryInputFormat(record));
  EXPECT_EQ(Queries(), 2);
  // A refusal of any kind is simply no.
  VirtualWaveFailNext(WC_IN_OPEN, MMSYSERR_ALLOCATED);
  BuildFormatRecord(Entry(0), &MonoStereoChannels[0], &StandardRates[0], &WholeByteSizes[0], record,
                    20);
  EXPECT_FALSE(QueryInputFormat(record));
  EXPECT_TRUE(QueryInputFormat(record));
  // Nothing was opened: a real open of the same device still succeeds.
  WAVEFORMATEX f = {WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};
  HWAVEIN h = 0;
  ASSERT_EQ(waveInOpen(&h, WAVE_MAPPER, &f, 0, 0, 0), 0u);
  EXPECT_EQ(waveInClose(h), 0u);
}

TEST_F(ProbeTest, OnlyEightBitMonoPcmAt11025) {
  Accept({{WAVE_FORMAT_PCM, 1, 11025, 8}});
  for (int i = 0; i < COMPRESSION_COUNT; i++)
    EXPECT_EQ(AcceptsAnyFormat(Entry(i)), i == 0) << CompressionTable[i].name;
  for (int i = 0; StandardRates[i].value; i++)
    EXPECT_EQ(AcceptsRate(Entry(0), StandardRates[i].value), StandardRates[i].value == 11025)
        << StandardRates[i].value;
  EXPECT_TRUE(AcceptsSize(Entry(0), 8));
  EXPECT_FALSE(AcceptsSize(Entry(0), 16));
}

TEST_F(ProbeTest, EachListIsJudgedOnItsOwn) {
  // 8 bits only at 8000 Hz, 16 bits only at 44100 Hz: both rates and both
  // sizes are offered although 8000 Hz at 16 bits is refused.
  Accept({{WAVE_FORMAT_PCM, 0, 8000, 8}, {WAVE_FORMAT_PCM, 0, 44100, 16}});
  EXPECT_TRUE(AcceptsRate(Entry(0), 8000));
  EXPECT_TRUE(AcceptsRate(Entry(0), 44100));
  EXPECT_FALSE(AcceptsRate(Entry(0), 22050));
  EXPECT_TRUE(AcceptsSize(Entry(0), 8));
  EXPECT_TRUE(AcceptsSize(Entry(0), 16));
}

TEST_F(ProbeTest, QueriesStopAtTheFirstAcceptance) {
  struct Case {
    std::vector<VirtualWaveFormat> accepted;
    int entry;
    int want;
  };
  // The walk is channels (outer), rates, sizes (inner).
  const Case cases[] = {
      {{{0, 0, 0, 0}}, 0, 1},                             // the first combination
      {{{WAVE_FORMAT_PCM, 1, 8000, 16}}, 0, 2},           // mono, 8000, second size
      {{{WAVE_FORMAT_PCM, 1, 11025, 8}}, 0, 3},           // mono, second rate
      {{{WAVE_FORMAT_PCM, 2, 8000, 8}}, 0, 9},            // after all of mono
      {{{WAVE_FORMAT_PCM, 2, 44100, 16}}, 0, 16},         // the very last
      {{{0x11, 2, 44100, 4}}, 5, 24},                     // the last of DVI ADPCM
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Accept(c.accepted);
    int before = Queries();
    EXPECT_TRUE(AcceptsAnyFormat(Entry(c.entry)));
    EXPECT_EQ(Queries() - before, c.want);
  }
  // A device that refuses everything costs every combination of each entry.
  Accept({});
  const int cost[COMPRESSION_COUNT] = {16, 12, 16, 16, 24, 24, 1, 12};
  for (int i = 0; i < COMPRESSION_COUNT; i++) {
    int before = Queries();
    EXPECT_FALSE(AcceptsAnyFormat(Entry(i)));
    EXPECT_EQ(Queries() - before, cost[i]) << CompressionTable[i].name;
    EXPECT_EQ(Combinations(Entry(i)), cost[i]);
  }
  // With the rate or size fixed: channels times the other list.
  int before = Queries();
  EXPECT_FALSE(AcceptsRate(Entry(4), 8000));
  EXPECT_EQ(Queries() - before, 2 * 3);
  before = Queries();
  EXPECT_FALSE(AcceptsSize(Entry(1), 1));
  EXPECT_EQ(Queries() - before, 2 * 6);
}

TEST_F(ProbeTest, ProbesCarryTheBuiltRecord) {
  // OKI ADPCM at 3 bits mono and 11025 Hz: a device taking exactly that
  // (with the block and byte rate the rules give) accepts the entry.
  Accept({{0x10, 1, 11025, 3}});
  EXPECT_TRUE(AcceptsAnyFormat(Entry(4)));
  EXPECT_FALSE(AcceptsAnyFormat(Entry(5)));
  EXPECT_TRUE(AcceptsRate(Entry(4), 11025));
  EXPECT_FALSE(AcceptsRate(Entry(4), 8000));
  EXPECT_TRUE(AcceptsSize(Entry(4), 3));
  EXPECT_FALSE(AcceptsSize(Entry(4), 4));
  // The end entry offers nothing and costs nothing.
  int before = Queries();
  EXPECT_FALSE(AcceptsAnyFormat(&CompressionTable[COMPRESSION_COUNT]));
  EXPECT_EQ(Queries(), before);
}

TEST_F(ProbeTest, StereoFromTheCapabilityRecord) {
  VirtualWaveSetInputChannels(2);
  EXPECT_TRUE(DeviceHasStereo());
  VirtualWaveSetInputChannels(1);
  EXPECT_FALSE(DeviceHasStereo());
  // The mapper fails: device 0 answers.
  VirtualWaveSetInputChannels(2);
  int before = VirtualWaveCallCount(WC_IN_GETDEVCAPS);
  VirtualWaveFailNext(WC_IN_GETDEVCAPS, MMSYSERR_BADDEVICEID);
  EXPECT_TRUE(DeviceHasStereo());
  EXPECT_EQ(VirtualWaveCallCount(WC_IN_GETDEVCAPS) - before, 2);
  // Neither answers: no stereo.
  VirtualWaveFailNext(WC_IN_GETDEVCAPS, MMSYSERR_BADDEVICEID);
  VirtualWaveFailNext(WC_IN_GETDEVCAPS, MMSYSERR_NODRIVER);
  EXPECT_FALSE(DeviceHasStereo());
  // No input device at all.
  VirtualWaveSetDevices(1, 0);
  EXPECT_FALSE(DeviceHasStereo());
  EXPECT_FALSE(AcceptsAnyFormat(Entry(0)));
}

}  // namespace
