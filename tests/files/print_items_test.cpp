// Print statements made of items, to a file and to the printer: the items are formatted and
// fitted by the shared print path, and only the destination differs.
#include <csignal>
#include <cstdlib>

#include "file_test_support.h"
#include "files/file_table.h"
#include "print/print_item.h"
#include "support/run_end.h"

using files::FileMode;
using files::FileTable;
using files::FileTableOptions;
using print::ItemEnd;
using print::printItem;

namespace {

class PrintItemsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // A write to a spooler that has already ended then fails with an error the test can report,
    // where the default signal action would kill the whole test process.
    std::signal(SIGPIPE, SIG_IGN);
  }
  // A table whose printer is a command that keeps what it is sent.
  static FileTableOptions spooled() {
    FileTableOptions options;
    // The leading "|" makes the rest a command fed with the printer's bytes. Its ">" empties
    // PRINTED.BIN at the start of each job, so the file holds the latest job only.
    options.printer.where = "|cat > PRINTED.BIN";
    return options;
  }
  FileTable files{endBeforeTheRun()};
};

TEST_F(PrintItemsTest, FileStatementsAreNeverBroken) {
  files.openFile("RESULTS.TXT", 6, FileMode::Output);
  printItem(files.fileDestination(6), "RESULTS FROM ", ItemEnd::Continue);
  printItem(files.fileDestination(6), "KETTLE", ItemEnd::Continue);
  printItem(files.fileDestination(6), "!", ItemEnd::EndLine);
  // Together with the next item this makes a line of 300 bytes. The expected text has no CR LF
  // inside it, since the fit rule for the printer's 80 columns does not apply to a file.
  printItem(files.fileDestination(6), std::string(200, 'w'), ItemEnd::Continue);
  printItem(files.fileDestination(6), std::string(100, 'x'), ItemEnd::EndLine);
  // A number takes a blank or a minus sign in front and a blank behind: " 5 ", "-12 " and " 0 "
  // join to " 5 -12  0 ", with two blanks before the 0.
  printItem(files.fileDestination(6), int16_t{5}, ItemEnd::Continue);
  printItem(files.fileDestination(6), int16_t{-12}, ItemEnd::Continue);
  printItem(files.fileDestination(6), int32_t{0}, ItemEnd::EndLine);
  printItem(files.fileDestination(6), "\x0B", ItemEnd::EndLine);
  printItem(files.fileDestination(6), "\x0C", ItemEnd::EndLine);
  files.closeFile(6);
  EXPECT_EQ(readFile("RESULTS.TXT"), "RESULTS FROM KETTLE!\r\n" + std::string(200, 'w') +
                                         std::string(100, 'x') +
                                         "\r\n 5 -12  0 \r\n\x0B\r\n\x0C\r\n");
}

// An item is measured against the rest of the line before any of it is sent: 70 + 10 = 80 stays,
// 70 + 11 = 81 moves down whole. Filling column 80 sends a CR LF by itself, so ending the
// statement there adds a second one and leaves an empty line.
TEST_F(PrintItemsTest, PrinterFitRule) {
  struct Item {
    std::string text;
    ItemEnd end;
  };
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string sent;
  };
  const std::string seventy(70, 'A');
  const Case cases[] = {
      {"item that fits the rest of the line",
       {{seventy, ItemEnd::Continue}, {std::string(10, 'B'), ItemEnd::EndLine}},
       seventy + std::string(10, 'B') + "\r\n\r\n"},
      {"item one too long starts a new line",
       {{seventy, ItemEnd::Continue}, {std::string(11, 'B'), ItemEnd::EndLine}},
       seventy + "\r\n" + std::string(11, 'B') + "\r\n"},
      {"long item from column 1 is broken, not moved",
       {{std::string(85, 'C'), ItemEnd::EndLine}},
       std::string(80, 'C') + "\r\nCCCCC\r\n"},
      {"empty item always fits",
       {{seventy + "AAAAAAAAA", ItemEnd::Continue}, {"", ItemEnd::EndLine}},
       seventy + "AAAAAAAAA\r\n"},
      {"line of 80 then an empty line",
       {{std::string(80, 'D'), ItemEnd::EndLine}, {"", ItemEnd::EndLine}},
       std::string(80, 'D') + "\r\n\r\n\r\n"},
      {"form feed line", {{"\x0C", ItemEnd::EndLine}}, "\x0C\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table for each case starts at column 1, with nothing carried over from the case
    // before.
    FileTable table(endBeforeTheRun(), spooled());
    for (const Item& item : c.items) printItem(table.printerDestination(), item.text, item.end);
    // This waits for the spooler to finish; read any earlier, PRINTED.BIN could still be
    // incomplete.
    table.endPrintJob();
    EXPECT_EQ(readFile("PRINTED.BIN"), c.sent);
  }
}

// The blank behind a number counts in the fit: 77 + 3 = 80 stays on the line, while 78 + 3 = 81
// sends the number to the next one.
TEST_F(PrintItemsTest, NumbersOnThePrinter) {
  FileTable printing(endBeforeTheRun(), spooled());
  printItem(printing.printerDestination(), std::string(77, 'N'), ItemEnd::Continue);
  printItem(printing.printerDestination(), int16_t{7}, ItemEnd::EndLine);  // " 7 " fits exactly
  printItem(printing.printerDestination(), std::string(78, 'N'), ItemEnd::Continue);
  printItem(printing.printerDestination(), int32_t{-1}, ItemEnd::EndLine);  // "-1 " does not
  printing.endPrintJob();
  EXPECT_EQ(readFile("PRINTED.BIN"),
            std::string(77, 'N') + " 7 \r\n\r\n" + std::string(78, 'N') + "\r\n-1 \r\n");
}

}  // namespace
