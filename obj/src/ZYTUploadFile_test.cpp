/*
 * Tests drive ZYTUploadFileSet through a ZYTTestRequest run by RunRequest. Bodies are built from
 * field and file parts and parsed with either the file set or the form touched first, whole or in
 * pieces. The resulting groups and form fields are then rendered as text and compared with
 * expected strings. Further tests cover content types that are not multipart, lookups past the
 * end, byte-wise Find and the limit on the number of parts.
 */
#include "ZYTUploadFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZYTObjTestSupport.h"
#include "ZYTRequest.h"

namespace {

// The parser takes the body's first line as the delimiter. The uploads below declare
// boundary=other, which never matches this text, so they show that the header parameter is not
// used.
const char kDelimiter[] = "--zytBoundary7MA4YWxk";

std::string FieldPart(const std::string& name, const std::string& value) {
    // A part with no filename=" in its header block is read as a form field; its value is
    // everything behind the empty line.
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value;
}

std::string FilePart(const std::string& name, const std::string& fileName, const std::string& type,
                     const std::string& data) {
    // The order matters to the parser: filename=" is looked for only behind the name's closing
    // quote, and the type line only behind the file name's closing quote.
    return "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
           "\"\r\nContent-Type: " + type + "\r\n\r\n" + data;
}

// The parts (each its header lines, the empty line and its data) between
// delimiter lines, closed by the end delimiter.
std::string Multipart(const std::vector<std::string>& parts) {
    std::string body;
    for (const std::string& part : parts) {
        // The "\r\n" after each part is the line end the parser cuts off before the next delimiter
        // line.
        body += std::string(kDelimiter) + "\r\n" + part + "\r\n";
    }
    // The "--" right after the delimiter marks the last part; the trailing "\r\n" lies behind it
    // and is never read.
    return body + kDelimiter + "--\r\n";
}

std::string Text(const ZYTString& str) {
    // Built from the length rather than a terminator, so zero bytes inside a ZYTString survive.
    return std::string(str.GetPtr(), str.Length());
}

// Groups as text: name=[fileName|type|data,...] in index order, ";" between.
std::string RenderFiles(const ZYTUploadFileSet& files) {
    std::string text;
    for (std::uint32_t i = 0; i < files.GetCount(); ++i) {
        const ZYTUploadFileGroup& group = files[i];
        // The expected strings in the table list groups by name ("a" before "f") even where the
        // body has them the other way round, so index order is not body order.
        text += (i == 0 ? "" : ";") + Text(group.GetName()) + "=[";
        for (std::uint32_t f = 0; f < group.GetCount(); ++f) {
            const ZYTUploadFile& file = group[f];
            text +=
                (f == 0 ? "" : ",") + Text(file.FileName) + "|" + Text(file.ContentType) + "|" +
                std::string(reinterpret_cast<const char*>(file.Data.GetPtr()), file.Data.GetSize());
        }
        text += "]";
    }
    return text;
}

// Form fields as text: name=value per value, "&" between.
std::string RenderFields(const ZYTParamSet& form) {
    std::string text;
    for (std::uint32_t i = 0; i < form.GetCount(); ++i) {
        for (std::uint32_t v = 0; v < form[i].GetCount(); ++v) {
            // Each value of a name gives its own pair. The expected strings show names in sorted
            // order and values decoded back from the URL encoding the parser applied.
            text += (text.empty() ? "" : "&") + Text(form[i].GetName()) + "=" + Text(form[i][v]);
        }
    }
    return text;
}

struct Outcome {
    bool result = false;
    std::string files;
    std::string fields;
};

// Runs a POST with the body; bFilesFirst decides which of Files and Form is
// touched first, bPieces whether the body arrives in small pieces.
Outcome Upload(const std::string& contentType, const std::string& body, bool bFilesFirst,
               bool bPieces) {
    ZYTTestRequest request;
    request.method = "POST";
    request.headers = {{"Content-Type", contentType}};
    request.body = body;
    if (bPieces) {
        // Small chunk sizes make the body arrive in many pieces, so the results must not depend on
        // how the reads are split.
        request.firstChunk = 5;
        request.readPiece = 7;
    }
    Outcome outcome;
    RunRequest(request, [&](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest req(pECB);
        // PrepareFiles is called in either order, and a repeated call returns the stored result
        // without parsing again. Both orders must therefore report the same outcome.
        if (bFilesFirst) {
            outcome.result = req.Form.Files.PrepareFiles();
            outcome.files = RenderFiles(req.Form.Files);
            outcome.fields = RenderFields(req.Form);
        } else {
            outcome.fields = RenderFields(req.Form);
            outcome.files = RenderFiles(req.Form.Files);
            outcome.result = req.Form.Files.PrepareFiles();
        }
        // Nothing of the body is left for the page.
        ZYTBuffer rest;
        // The parse consumes the whole body, so a later read by the page gets 0 bytes, even when
        // the parse failed.
        EXPECT_EQ(req.BinaryRead(rest, 0), 0u);
    });
    return outcome;
}

}  // namespace

TEST(ZYTUploadFileSet, ParsesMultipartBodiesInEitherOrder) {
    const std::string binary =
        BinaryBytes(3000) + std::string("\r\n\r\n\0\r\n--zyt", 12) + std::string(3, '\0');
    // The body cut n bytes before its end.
    auto cut = [](const std::string& body, std::size_t n) {
        // Cutting 5 bytes off a well-formed body removes "--\r\n" and the delimiter's last
        // character, so the closing delimiter is never found.
        return body.substr(0, body.size() - n);
    };
    const std::string D = kDelimiter;
    // For the rows that fail, files added before the failing part stay in the set. Form fields are
    // handed over only after every part has been read, so such rows expect no fields.
    struct Row {
        const char* name;
        std::string body;
        bool result;
        std::string files;
        std::string fields;
    } rows[] = {
        {"a field and a file",
         Multipart({FieldPart("title", "Hello"), FilePart("doc", "a.txt", "text/plain", "abc")}),
         true, "doc=[a.txt|text/plain|abc]", "title=Hello"},
        {"several files under one name, in body order",
         Multipart({FilePart("f", "one.bin", "application/octet-stream", "1"), FieldPart("x", "y"),
                    FilePart("f", "two.bin", "image/png", "22"),
                    FilePart("a", "c:\\dir\\three", "text/plain", "333")}),
         true,
         "a=[c:\\dir\\three|text/plain|333];f=[one.bin|application/octet-stream|1,"
         "two.bin|image/png|22]",
         "x=y"},
        {"an empty file input", Multipart({FilePart("doc", "", "application/octet-stream", "")}),
         true, "doc=[|application/octet-stream|]", ""},
        {"binary data with zero bytes and line ends",
         Multipart({FilePart("bin", "b.dat", "application/octet-stream", binary)}), true,
         "bin=[b.dat|application/octet-stream|" + binary + "]", ""},
        {"field values keep '&', '=', '+' and '%'",
         Multipart({FieldPart("q", "a&b=c+d %41"), FieldPart("q", ""), FieldPart("e x", "1")}),
         true, "", "e x=1&q=a&b=c+d %41&q="},
        {"a field value ends at a zero byte", Multipart({FieldPart("z", std::string("a\0b", 3))}),
         true, "", "z=a"},
        {"markers in a field's data stay data",
         Multipart({FieldPart("t", "see filename=\"x\"\r\nContent-Type: y\r\n\r\nz")}), true, "",
         "t=see filename=\"x\"\r\nContent-Type: y\r\n\r\nz"},
        {"a type line in a file's data stays data",
         Multipart({"Content-Disposition: form-data; name=\"f\"; filename=\"n\"\r\n\r\n"
                    "Content-Type: text/x\r\n\r\nrest"}),
         true, "f=[n||Content-Type: text/x\r\n\r\nrest]", ""},
        {"an unterminated file name",
         Multipart({"Content-Disposition: form-data; name=\"f\"; filename=\"abc\r\n"
                    "Content-Type: text/plain\r\n\r\ndata"}),
         true, "f=[||data]", ""},
        {"the boundary parameter is not consulted", Multipart({FieldPart("a", "1")}), true, "",
         "a=1"},
        {"a part without a name keeps the files before it but no field",
         Multipart({FieldPart("a", "1"), FilePart("f", "x", "t/t", "X"),
                    "Content-Disposition: form-data\r\n\r\nno name", FieldPart("b", "2"),
                    FilePart("g", "y", "t/t", "Y")}),
         false, "f=[x|t/t|X]", ""},
        {"an unterminated name", Multipart({FieldPart("a", "1"), "name=\"open\r\n\r\nv"}), false,
         "", ""},
        {"a part without an empty line",
         Multipart({FilePart("f", "x", "t/t", "X"), "Content-Disposition: form-data; name=\"b\""}),
         false, "f=[x|t/t|X]", ""},
        // Bodies that do not split leave nothing behind.
        {"no closing delimiter", D + "\r\n" + FieldPart("a", "1") + "\r\n", false, "", ""},
        {"cut inside the closing delimiter", cut(Multipart({FieldPart("a", "1")}), 5), false, "",
         ""},
        {"a delimiter at the very end", D + "\r\n" + FieldPart("a", "1") + "\r\n" + D, false, "",
         ""},
        {"one byte after the last delimiter", D + "\r\n" + FieldPart("a", "1") + "\r\n" + D + "-",
         false, "", ""},
        {"a delimiter followed by other bytes",
         D + "\r\n" + FieldPart("a", "1") + "\r\n" + D + "xy", false, "", ""},
        {"a part shorter than the line end", D + "\r\n" + D + "--", false, "", ""},
        {"a one-byte part", D + "\r\nx" + D + "--", false, "", ""},
        {"an empty first line", "\r\n" + FieldPart("a", "1") + "\r\n--", false, "", ""},
        {"no line at all", D, false, "", ""},
        {"an empty body", "", false, "", ""},
    };
    for (const Row& row : rows) {
        // Every row runs four ways: both access orders, each with a whole body and with one that
        // arrives in pieces.
        for (bool bFilesFirst : {true, false}) {
            for (bool bPieces : {false, true}) {
                SCOPED_TRACE(std::string(row.name) +
                             (bFilesFirst ? ", files first" : ", form first") +
                             (bPieces ? ", in pieces" : ""));
                Outcome got =
                    Upload("multipart/form-data; boundary=other", row.body, bFilesFirst, bPieces);
                EXPECT_EQ(got.result, row.result);
                // Only the first 200 characters are printed on failure, since the binary row is
                // over 3000 bytes long.
                EXPECT_TRUE(got.files == row.files) << got.files.substr(0, 200);
                EXPECT_EQ(got.fields, row.fields);
            }
        }
    }
}

TEST(ZYTUploadFileSet, OtherContentTypesGiveAnEmptySet) {
    // The multipart test is a case-sensitive prefix comparison, so "Multipart/Form-Data" and the
    // empty type are treated as not multipart.
    for (const char* type :
         {"application/x-www-form-urlencoded", "text/plain", "Multipart/Form-Data", ""}) {
        SCOPED_TRACE(type);
        ZYTTestRequest request;
        request.method = "POST";
        request.headers = {{"Content-Type", type}};
        request.body = Multipart({FilePart("x", "a", "t/t", "A")});
        RunRequest(request, [](EXTENSION_CONTROL_BLOCK* pECB) {
            ZYTRequest req(pECB);
            EXPECT_EQ(req.Form.Files.GetCount(), 0u);
            // An unknown name returns the shared empty group, whose name is empty.
            const ZYTUploadFileGroup& group = req.Form.Files("x");
            EXPECT_EQ(group.GetCount(), 0u);
            EXPECT_EQ(group.GetName(), "");
            EXPECT_EQ(req.Form.Files[3].GetCount(), 0u);
            // A body that is not multipart counts as prepared successfully with no files.
            EXPECT_TRUE(req.Form.Files.PrepareFiles());
        });
    }
}

TEST(ZYTUploadFileSet, LookupsPastTheEndGiveEmptyObjects) {
    ZYTTestRequest request;
    request.method = "POST";
    request.headers = {{"Content-Type", "multipart/form-data"}};
    request.body = Multipart({FilePart("doc", "a.txt", "text/plain", "abc")});
    RunRequest(request, [](EXTENSION_CONTROL_BLOCK* pECB) {
        ZYTRequest req(pECB);
        const ZYTUploadFileGroup& doc = req.Form.Files("doc");
        ASSERT_EQ(doc.GetCount(), 1u);
        EXPECT_EQ(doc(0).Data.GetSize(), 3u);
        // An index past the end returns the group's empty file rather than failing.
        const ZYTUploadFile& none = doc[1];
        EXPECT_EQ(none.FileName, "");
        EXPECT_EQ(none.ContentType, "");
        EXPECT_EQ(none.Data.GetSize(), 0u);
        // The name lookup is case-sensitive, so "Doc" does not find the group "doc".
        EXPECT_EQ(req.Form.Files("Doc").GetCount(), 0u);
    });
}

TEST(ZYTUploadFileSet, FindComparesBytes) {
    ZYTString binary;
    // Adding with an explicit length keeps the zero bytes, so matches are made on bytes, not C
    // strings.
    binary.Add("a\0b\0c\r\n", 7);
    ZYTString zeroC;
    zeroC.Add("\0c", 2);
    struct Row {
        ZYTString text;
        ZYTString pattern;
        std::uint32_t start;
        std::uint32_t expected;
    } rows[] = {
        {binary, "c\r\n", 0, 4},      {binary, zeroC, 0, 3},         {binary, "", 0, 0},
        {binary, "", 7, 7},           {binary, "", 8, ZYT_NPOS},     {binary, "b", 2, 2},
        {binary, "b", 3, ZYT_NPOS},   {binary, "\r\n", 7, ZYT_NPOS}, {binary, "x", 100, ZYT_NPOS},
        {"abc", "abcd", 0, ZYT_NPOS},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.start) + " " + Text(row.pattern));
        // An empty pattern is found at the start position, even at the text's length (7). A start
        // past the length (8, 100) gives ZYT_NPOS, because the begin is then greater than the end.
        // A pattern longer than the text also gives ZYT_NPOS.
        EXPECT_EQ(ZYTUploadFileSet::Find(row.text, row.pattern, row.start), row.expected);
    }
}

// A body with more parts than the set takes is refused as a whole.
TEST(ZYTUploadFileSet, RefusesMoreThanMaxParts) {
    // Exactly MAX_PARTS parts are accepted; one more makes the split fail on the part count.
    for (std::uint32_t parts : {ZYTUploadFileSet::MAX_PARTS, ZYTUploadFileSet::MAX_PARTS + 1}) {
        SCOPED_TRACE(parts);
        std::vector<std::string> body(parts, FilePart("f", "n", "t/t", "x"));
        Outcome got = Upload("multipart/form-data", Multipart(body), true, false);
        EXPECT_EQ(got.result, parts == ZYTUploadFileSet::MAX_PARTS);
        // The check-only first walk fails before any file is created, so an oversized body leaves
        // the set empty.
        EXPECT_EQ(got.files.empty(), parts != ZYTUploadFileSet::MAX_PARTS);
    }
}
