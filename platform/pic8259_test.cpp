/*
 * Drives the 8259 model directly, with mask writes, end-of-interrupt commands and BeginService in
 * place of a machine, and checks what CanDeliver then allows and what the ports read back.
 * BeginService does not look at the mask, so a test of the end of interrupt alone need not open a
 * line first. Each test builds its own controller and so starts from the power-on mask 0xB8.
 */
#include "platform/pic8259.h"

#include <gtest/gtest.h>

namespace kw::platform {
namespace {

TEST(Pic, StartsWithTheBiosMask) {
  Pic8259 pic;
  EXPECT_EQ(pic.Read(Pic8259::kMaskPort), 0xB8);
  EXPECT_FALSE(pic.CanDeliver(4)) << "serial IRQs start masked";
  EXPECT_FALSE(pic.CanDeliver(3));
  EXPECT_TRUE(pic.CanDeliver(0));
}

TEST(Pic, DriverClearsAndSetsItsMaskBit) {
  Pic8259 pic;
  pic.Write(Pic8259::kMaskPort, static_cast<uint8_t>(pic.Read(Pic8259::kMaskPort) & ~0x10));
  EXPECT_EQ(pic.mask(), 0xA8);
  EXPECT_TRUE(pic.CanDeliver(4));
  EXPECT_FALSE(pic.CanDeliver(5)) << "only the cleared bit opens";
  pic.Write(Pic8259::kMaskPort, static_cast<uint8_t>(pic.Read(Pic8259::kMaskPort) | 0x10));
  EXPECT_FALSE(pic.CanDeliver(4));
}

TEST(Pic, InServiceBlocksUntilEndOfInterrupt) {
  Pic8259 pic;
  pic.Write(Pic8259::kMaskPort, 0x00);
  pic.BeginService(4);
  EXPECT_FALSE(pic.CanDeliver(4));
  EXPECT_FALSE(pic.CanDeliver(5)) << "lower priority waits behind IRQ 4";
  EXPECT_TRUE(pic.CanDeliver(3)) << "higher priority may nest";
  pic.Write(Pic8259::kCommandPort, Pic8259::kNonSpecificEoi);
  EXPECT_EQ(pic.inService(), 0);
  EXPECT_TRUE(pic.CanDeliver(4));
}

TEST(Pic, NonSpecificEoiEndsTheHighestPriorityInService) {
  Pic8259 pic;
  pic.BeginService(5);
  pic.BeginService(3);
  pic.Write(Pic8259::kCommandPort, 0x20);
  // IRQ 3 (0x08) ended first although it began last; IRQ 5 (0x20) remains.
  EXPECT_EQ(pic.inService(), 0x20);
  pic.Write(Pic8259::kCommandPort, 0x20);
  EXPECT_EQ(pic.inService(), 0x00);
  pic.Write(Pic8259::kCommandPort, 0x20);  // nothing in service: harmless
  EXPECT_EQ(pic.inService(), 0x00);
}

TEST(Pic, SpecificEoiEndsTheNamedLine) {
  Pic8259 pic;
  pic.BeginService(3);
  pic.BeginService(5);
  pic.Write(Pic8259::kCommandPort, 0x65);
  EXPECT_EQ(pic.inService(), 0x08);
}

TEST(Pic, CommandPortReadsInServiceAfterOcw3) {
  Pic8259 pic;
  pic.BeginService(4);
  EXPECT_EQ(pic.Read(Pic8259::kCommandPort), 0);
  // 0x0B sets the OCW3 bit, the read-register bit and bit 0 for the in-service register; 0x0A
  // leaves bit 0 clear, which reads 0.
  pic.Write(Pic8259::kCommandPort, 0x0B);
  EXPECT_EQ(pic.Read(Pic8259::kCommandPort), 0x10);
  EXPECT_EQ(pic.inService(), 0x10) << "OCW3 is no end of interrupt";
  pic.Write(Pic8259::kCommandPort, 0x0A);
  EXPECT_EQ(pic.Read(Pic8259::kCommandPort), 0);
}

TEST(Pic, LinesOutsideTheFirstControllerAreNeverDeliverable) {
  Pic8259 pic;
  pic.Write(Pic8259::kMaskPort, 0x00);
  for (int irq : {-1, 8, 15}) {
    EXPECT_FALSE(pic.CanDeliver(irq)) << irq;
    pic.BeginService(irq);
  }
  EXPECT_EQ(pic.inService(), 0);
  EXPECT_EQ(Pic8259::VectorFor(4), 0x0C);
  EXPECT_EQ(pic.Read(0x22), 0xFF);
}

}  // namespace
}  // namespace kw::platform
