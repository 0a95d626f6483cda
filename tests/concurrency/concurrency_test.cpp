// SPDX-License-Identifier: MIT
// Threads sharing one unchanged document: every thread walks it through the public read
// operations, dumps it, writes it and copies it into a document of its own, all at once, and
// each must see exactly what one thread sees. The document is read with compact attributes and
// held texts, so the first requests make nodes while other threads read the same elements
// through the dump and the writer. Then threads that each write a document of their own at
// the same time. Run under ThreadSanitizer by the tsan preset.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <norvex/app/dump.h>
#include <norvex/dom/dom.h>
#include <norvex/reader/reader.h>
#include <norvex/writer/writer.h>
#include "tests/filled_documents.h"

namespace norvex {
namespace {

constexpr int kThreads = 8;

// A document with every form the reader keeps compact or held (elements with plain attribute
// values, elements and attributes with one text, values with predefined references), next to
// the forms it makes nodes for at once (an attribute with an entity reference, mixed content,
// CDATA, comments, a processing instruction, an html document type with its identifiers).
std::string DocumentText(int seed) {
  std::string text =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\" [<!ENTITY e 'x'>]>\n"
      "<html lang='en'>\n<body>\n";
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(seed * 1000 + i);
    text += "  <item id='" + n + "' name='a name longer than fifteen bytes " + n +
            "' q='&amp;&lt;\"' empty=''>\n";
    text += "    <title>Title " + n + " &amp; more</title>\n";
    text += "    <short>" + n + "</short>\n";
    text += "    <mixed>one <b>two</b> three<![CDATA[ <raw> ]]><!-- note " + n + " --></mixed>\n";
    text += "  </item>\n";
  }
  // Kinds that cannot be copied: outside the body, which the threads copy.
  text += "</body>\n<extras>\n";
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(seed * 1000 + i);
    text += "  <ref a='x&e;y' b='plain " + n + "'>&e;</ref>\n";
    if (i % 50 == 0) text += "  <?target data " + n + "?>\n";
  }
  text += "</extras>\n</html>\n";
  return text;
}

std::unique_ptr<TXMLDocument> Read(const std::string& text) {
  TXMLDocument* document = nullptr;
  ReadXMLText(document, text, "shared.xml");
  return std::unique_ptr<TXMLDocument>(document);
}

// Everything the public read operations tell about the tree under ROOT, in document order.
std::string Walk(const TDOMNode* root) {
  std::string out;
  for (TDOMConstTreeWalker walk(root); walk.Current(); walk.Next()) {
    const TDOMNode* node = walk.Current();
    out += std::to_string(walk.Depth()) + " " + std::to_string(node->NodeType()) + " " +
           std::string(node->NodeName()) + " [" + node->GetNodeValue() + "] [" +
           std::string(node->NodeValue()) + "]";
    if (node->HasChildNodes()) out += " children";
    if (const TDOMNode* last = node->GetLastChild()) {
      out += " last=" + std::string(last->NodeName());
      if (last->ParentNode() != node) out += " [wrong parent]";
    }
    if (node->PreviousSibling() && node->PreviousSibling()->NextSibling() != node) {
      out += " [wrong links]";
    }
    if (const TDOMNamedNodeMap* map = node->GetAttributes()) {
      for (std::int32_t i = 0; i < map->Length(); ++i) {
        const TDOMNode* attribute = map->Item(i);
        out.append(" ").append(attribute->NodeName()).append("=");
        out.append(attribute->GetNodeValue());
        for (const TDOMNode* c = attribute->GetFirstChild(); c; c = c->NextSibling()) {
          out.append("(").append(std::to_string(c->NodeType())).append(":");
          out.append(c->GetNodeValue()).append(")");
        }
        if ((*map)[i] != attribute) out += " [index differs]";
      }
    }
    if (const auto* type = dynamic_cast<const TDOMDocumentType*>(node); type && type->Entities()) {
      const auto* entity = dynamic_cast<const TDOMEntity*>(type->Entities()->Item(0));
      if (entity) out += " " + entity->PublicID + " " + entity->SystemID;
    }
    TDOMNodeList* list = const_cast<TDOMNode*>(node)->GetChildNodes();
    if (list->Node != node) out += " [wrong list]";
    list->Release();
    out += "\n";
  }
  return out;
}

std::string Dumped(const TDOMNode* node) {
  TStringSink sink;
  DumpNode(node, "| ", sink);
  return sink.Text;
}

std::string Written(TXMLDocument* document) {
  TStringSink sink;
  WriteXML(document, sink);
  return sink.Text;
}

// What one thread sees of DOCUMENT: its walk, its dump, its written form, and the dump and
// written form of a deep copy of its root element made into a document of the thread's own.
struct TView {
  std::string walk, dump, written, copyDump, copyWritten;
  bool operator==(const TView&) const = default;
};

// The body of DOCUMENT (the first element child of its root element).
TDOMNode* Body(TXMLDocument* document) {
  TDOMNode* body = document->GetLastChild()->GetFirstChild();
  while (body->NodeType() != ELEMENT_NODE) body = body->NextSibling();
  return body;
}

// The copy reads the shared tree; the new nodes belong to a document of the caller's own.
void CopyInto(TXMLDocument* document, TView& view) {
  TXMLDocument own;
  own.AppendChild(Body(document)->CloneNode(true, &own));
  view.copyDump = Dumped(&own);
  view.copyWritten = Written(&own);
}

// The same steps in an order that depends on WHO, so that some threads make nodes through the
// public operations while others read the compact and held forms through the dump, the
// writer and the copy.
TView Look(TXMLDocument* document, int who) {
  TView view;
  const std::function<void()> steps[] = {
      [&] { view.walk = Walk(document); },
      [&] { view.dump = Dumped(document); },
      [&] { view.written = Written(document); },
      [&] { CopyInto(document, view); },
  };
  for (int i = 0; i < 4; ++i) steps[(i + who) % 4]();
  return view;
}

// KTHREADS threads look at DOCUMENT at once, several times each; every look must equal
// EXPECTED.
void LookTogether(TXMLDocument* document, const TView& expected) {
  std::latch start(kThreads);
  std::vector<TView> seen(kThreads);
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < 3; ++round) {
        TView view = Look(document, t + round);
        if (!(view == expected)) ++mismatches[t];
        seen[t] = std::move(view);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    EXPECT_EQ(mismatches[t], 0);
    EXPECT_EQ(seen[t].walk, expected.walk);
    EXPECT_EQ(seen[t].dump, expected.dump);
    EXPECT_EQ(seen[t].written, expected.written);
    EXPECT_EQ(seen[t].copyDump, expected.copyDump);
    EXPECT_EQ(seen[t].copyWritten, expected.copyWritten);
  }
}

// Reads the document twice: a twin that one thread looks at gives the expected view, and the
// shared one, untouched until the threads start, goes to them. PREPARE runs on both first.
void SharedReading(const std::function<void(TXMLDocument*)>& prepare) {
  const std::string text = DocumentText(1);
  for (int round = 0; round < 4; ++round) {
    auto twin = Read(text);
    prepare(twin.get());
    const TView expected = Look(twin.get(), 0);
    ASSERT_NE(expected.walk.find("Title 1002 & more"), std::string::npos);
    ASSERT_NE(expected.written.find("<!DOCTYPE html PUBLIC"), std::string::npos);
    auto shared = Read(text);
    prepare(shared.get());
    LookTogether(shared.get(), expected);
    // What the threads made is the same tree one thread makes.
    EXPECT_EQ(Look(shared.get(), 0), expected);
  }
}

TEST(Concurrency, ThreadsReadOneDocument) {
  SharedReading([](TXMLDocument*) {});
}

// A deep copy of the body, appended to the root element: the copy holds its attributes' and
// elements' texts as values too.
TEST(Concurrency, ThreadsReadOneDocumentAfterACopy) {
  SharedReading([](TXMLDocument* document) {
    TDOMNode* body = Body(document);
    body->ParentNode()->AppendChild(body->CloneNode(true));
  });
}

// Tree operations before the threads start: an attribute set, a held text replaced, a child
// removed, an element moved, a new element with an attribute and a renamed text, a processing
// instruction.
TEST(Concurrency, ThreadsReadOneDocumentAfterTreeOperations) {
  SharedReading([](TXMLDocument* document) {
    TDOMNode* root = Body(document);
    TDOMNode* item = root->GetFirstChild();
    while (item && item->NodeType() != ELEMENT_NODE) item = item->NextSibling();
    ASSERT_NE(item, nullptr);
    item->GetAttributes()->Item(1)->SetNodeValue("changed & set");
    TDOMNode* title = item->GetFirstChild();
    ASSERT_EQ(title->NodeName(), "title");
    title->GetFirstChild()->SetNodeValue("new title");
    auto* element = document->CreateElement("added");
    root->InsertBefore(element, item);
    TDOMAttr* attribute = document->CreateAttribute("k");
    attribute->SetNodeValue("v<\"");
    element->GetAttributes()->SetNamedItem(attribute);
    element->AppendChild(document->CreateTextNode("added text"))->SetNodeName("renamed text");
    root->RemoveChild(item->NextSibling());  // the second item goes
    root->AppendChild(item);                 // the first item moves to the end
    // A processing instruction, which the writer reports on the console (the reader keeps
    // none), outside the body the threads copy.
    root->NextSibling()->AppendChild(document->CreateProcessingInstruction("t", "d"));
  });
}

// Threads that each read and write documents of their own at the same time, over and over:
// each written text must be the one a single thread writes.
TEST(Concurrency, ThreadsWriteDocumentsOfTheirOwn) {
  std::vector<std::string> texts;
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    texts.push_back(DocumentText(t + 2));
    auto document = Read(texts.back());
    expected.push_back(Written(document.get()));
  }
  std::latch start(kThreads);
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto document = Read(texts[t]);
      start.arrive_and_wait();
      for (int round = 0; round < 10; ++round) {
        if (Written(document.get()) != expected[t]) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

// Threads that each fill large documents of their own at the same time: every store takes its
// chunks from the node memory at once. Every element must keep its name and text.
TEST(Concurrency, ThreadsFillLargeDocumentsOfTheirOwn) {
  std::latch start(kThreads);
  std::vector<int> damaged(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < 5; ++round) {
        TXMLDocument doc;
        // About 2.5 to 12 MiB of nodes.
        damaged[t] +=
            test::DamagedElements(test::FillElements(doc, 12000 + 9000 * round + 1500 * t));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(damaged[t], 0) << "thread " << t;
}

// ---- the read operations by name and by index ----

// PREFIX and I: built by append, since g++ 12 warns falsely (-Wrestrict) on "w" + std::string.
std::string Numbered(const char* prefix, int i) {
  return std::string(prefix).append(std::to_string(i));
}

// Items with compact attributes and held texts, and an element with more attributes than a
// map keeps compact and than it scans without its name index.
std::string LookupText() {
  std::string text = "<?xml version=\"1.0\"?>\n<root>\n";
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    text += "<item id='" + n + "' name='a name longer than fifteen bytes " + n +
            "' q='&amp;&lt;' empty=''><title>Title " + n + "</title><n>" + n + "</n></item>\n";
  }
  text += "<wide";
  for (int i = 0; i < 100; ++i) text += Numbered(" w", i) + "='" + std::to_string(i) + "'";
  text += ">wide text</wide>\n</root>\n";
  return text;
}

// What the new read operations tell about DOCUMENT, reading SHARED (a list of every element,
// which all threads read at once) too.
std::string LookUp(TXMLDocument* document, const TDOMNodeList* shared) {
  std::string out;
  const TDOMElement* root = document->GetDocumentElement();
  out.append(root->GetTagName()).append("\n");
  TDOMNodeList* items = document->GetElementsByTagName("item");
  for (std::int32_t i = 0; i < items->Length(); ++i) {
    auto* item = static_cast<TDOMElement*>(items->Item(i));
    out += item->GetAttribute("id") + "|" + item->GetAttribute("name") + "|" +
           item->GetAttribute("missing") + "|";
    // Odd items hand out attribute nodes, which makes the map's nodes under the lock while
    // other threads read the same map's compact entries by name.
    if (i % 2) {
      out += item->Attributes().GetNamedItem("q")->GetNodeValue() + "|";
      out += item->GetAttributeNode("empty") ? "empty|" : "none|";
    }
    TDOMNodeList* titles = item->GetElementsByTagName("title");
    TDOMNodeList* texts = titles->Item(0)->GetChildNodes();
    out += std::to_string(texts->Length()) + "|";
    // Even items make the held text's node, odd ones read it through the element only.
    if (i % 2 == 0) {
      const auto* text = static_cast<const TDOMCharacterData*>(texts->Item(0));
      out += text->GetData() + "|" + text->SubstringData(6, 100);
    }
    out += "\n";
    texts->Release();
    titles->Release();
  }
  items->Release();
  auto* wide = static_cast<TDOMElement*>(root->LastChild());
  for (int i = 99; i >= 0; --i) out += wide->GetAttribute(Numbered("w", i)) + ",";
  out += wide->Attributes().GetNamedItem("w50")->NodeName();
  for (std::int32_t i = 0; i < shared->Length(); i += 7) {
    out.append(" ").append(shared->Item(i)->NodeName());
  }
  return out;
}

TEST(Concurrency, ThreadsLookUpOneDocument) {
  const std::string text = LookupText();
  for (int round = 0; round < 4; ++round) {
    auto twin = Read(text);
    TDOMNodeList* twinList = twin->GetElementsByTagName("*");
    const std::string expected = LookUp(twin.get(), twinList);
    twinList->Release();
    ASSERT_NE(expected.find("|1|Title 8|8\n"), std::string::npos);
    ASSERT_NE(expected.find("99,98,"), std::string::npos);
    auto shared = Read(text);
    // A rename anywhere makes every name index stale: the threads find the wide element's
    // index stale and one of them makes a new one while others may read the old one.
    if (round % 2) {
      auto other = Read("<r a='x'/>");
      other->GetDocumentElement()->Attributes().Item(0)->SetNodeName("renamed");
    }
    TDOMNodeList* list = shared->GetElementsByTagName("*");
    std::latch start(kThreads);
    std::vector<std::string> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        seen[t] = LookUp(shared.get(), list);
      });
    }
    for (std::thread& thread : threads) thread.join();
    list->Release();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], expected) << "thread " << t;
    EXPECT_EQ(Written(shared.get()), Written(twin.get()));
  }
}

}  // namespace
}  // namespace norvex
