// SPDX-License-Identifier: MIT
// Every refusal of the node model, one row each: the exception's class, its code, its whole
// message, and that the refused call left every node as it was.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "dom/node_access.h"
#include "tests/dom/dom_test_support.h"

namespace norvex {
namespace {

using testing::LinksConsistent;
using testing::Raises;
using testing::Snapshot;
using testing::TTestDocument;
using testing::TTestFragment;

// A document with a document type, an element r with two attributes and three children, and
// the nodes the refusals are given: some attached, some loose, some of other documents.
//
//   doc: dt "memo", r (id="1", lang="en")
//     r: a, b, c (ref = "x&e;")
//       a: frag (a fragment linked in directly), t "hello"
//       b: pi
//       c: childAttr (an attribute standing as a child), childEntity
//     copy: a shallow CloneNode of r (its attributes copyId, copyLang held by its map)
//   dt's Entities map: heldEntity
//   replaced: the first "lang" of r, given back by SetNamedItem (still marked as held)
//   fullFrag: a fragment holding inFrag; foreignFrag: a fragment of the other document holding
//   a text
struct Fixture {
  // Members are destroyed in reverse order of declaration, so every unique_ptr below releases its
  // loose node while the three documents still exist. Moving the documents further down would turn
  // that order round and leave the loose nodes to outlive the document they were made for.
  TTestDocument doc;
  // A second document whose nodes are foreign to doc. Handing them to doc's tree or maps is what
  // raises EDOMWrongDocument, code 4.
  TXMLDocument other;
  // It stays empty: the rows need it only for being exactly a TDOMDocument, which refuses
  // CloneNode and the creation of CDATA sections, processing instructions and entity references.
  TDOMDocument plain;

  // The raw pointers from here to copyId own nothing. Their nodes stand in a child list or in a
  // map and are destroyed with doc or other, so putting one of them into a unique_ptr as well
  // would destroy it twice.
  TDOMDocumentType* dt;
  // Most rows call r. Its children are a, b and c, and t lies one level deeper, below a. That
  // makes t the standard "attached, but no child of r" argument for InsertBefore, ReplaceChild,
  // RemoveChild and DetachChild.
  TDOMElement* r;
  TDOMElement* a;
  TDOMElement* b;
  TDOMElement* c;
  // Its data "hello" has five bytes, so the end position is 5. DeleteData(6, 1) and SplitText(6)
  // are each one step beyond it.
  TDOMText* t;
  // Held by r's map, and therefore refused in two ways: a map that is given it raises
  // EDOMInUseAttribute (10), while a child list that is given it raises EDOMHierarchyRequest (3).
  TDOMAttr* id;
  TDOMAttr* ref;
  TTestFragment* attachedFrag;
  TDOMProcessingInstruction* attachedPI;
  TDOMElement* otherRoot;
  // Breaks two rules at once, since it belongs to the other document and is already held by a map
  // there. The row that passes it to r's map expects EDOMWrongDocument, which fixes the order of
  // the two tests.
  TDOMAttr* foreignInUse;
  // The reverse of id: this attribute stands in c's child list and no map holds it. SetNamedItem
  // and SetAttributeNode must both refuse it as in use.
  TDOMAttr* childAttr;
  TDOMEntity* heldEntity;
  // An entity in a child list, to set beside heldEntity, which a map holds. It also cannot be
  // copied, but a deep copy of r meets attachedFrag first.
  TDOMEntity* childEntity;
  TDOMElement* copy;
  // The id attribute of the copy, not of r. It has the same name and value as r's id but is a node
  // of its own, held by the copy's map, so even r's map refuses it with EDOMInUseAttribute.
  TDOMAttr* copyId;

  // Unattached nodes, released at the end.
  std::unique_ptr<TDOMElement> loose;
  // An empty fragment that is never filled. One case below appends it to nodes without a child
  // list, which must refuse it even though there is no child to move.
  std::unique_ptr<TTestFragment> frag;
  std::unique_ptr<TDOMElement> foreign;
  std::unique_ptr<TDOMAttr> foreignAttr;
  // Made by doc but held by no map. It is a valid argument for SetItem, so those rows can fail
  // only because of the index, and RemoveAttributeNode must answer EDOMNotFound for it.
  std::unique_ptr<TDOMAttr> freeAttr;
  // Its data is empty, so the end position is 0 and position 1 is already outside. InsertData(1,
  // "x") and SubstringData(1, 0) must both raise EDOMIndexSize, the second although it asks for no
  // bytes.
  std::unique_ptr<TDOMText> text;
  std::unique_ptr<TDOMComment> comment;
  // Holds the three bytes "raw", so SplitText(4) is one past the end position 3. The message still
  // says Text.SplitText, as it does for a plain text.
  std::unique_ptr<TDOMCDATASection> cdata;
  std::unique_ptr<TDOMProcessingInstruction> pi;
  // Loose and of the right document, so nothing about the node itself stands in the way when it is
  // offered to the notations. What refuses it there is the map, with EDOMNoModificationAllowed.
  std::unique_ptr<TDOMEntity> entity;
  std::unique_ptr<TDOMEntityReference> entityRef;
  // An object of the base class itself, which CloneNode refuses. Its six bytes also serve the
  // index rows: 7 is one past the end position 6.
  std::unique_ptr<TDOMCharacterData> bare;
  // Once SetNamedItem gives a node back, the caller has to release it, hence the unique_ptr. It
  // still counts as held: maps refuse it as in use and child lists refuse it too, yet
  // RemoveAttributeNode answers EDOMNotFound because r's map no longer has it.
  std::unique_ptr<TDOMNode> replaced;
  std::unique_ptr<TDOMDocumentFragment> fullFrag;
  // Owned by fullFrag. Appending fullFrag to this node would put the fragment's child below
  // itself, which is the cycle case for fragments.
  TDOMElement* inFrag;
  std::unique_ptr<TDOMDocumentFragment> foreignFrag;
  // A tree of its own: looseRoot > looseChild (attribute "x" holding looseInAttr).
  std::unique_ptr<TDOMElement> looseRoot;
  TDOMElement* looseChild;
  // An element below an attribute. The way from here up to looseRoot runs through attribute x to
  // the element whose map holds x, so a cycle test that followed parent links alone would stop at
  // x and miss it.
  TDOMElement* looseInAttr;

  // Builds the picture above from scratch for each row. Some steps depend on their order:
  // attachedFrag goes in before t, the copy is taken before r's "lang" is replaced, and the entity
  // map is filled before the document type takes it over.
  Fixture() {
    dt = new TDOMDocumentType(&doc);
    dt->SetNodeName("memo");
    // SetDocType alone only makes the document name the node as its DocType. The AppendChild after
    // it is what attaches the node, so that doc destroys it.
    doc.SetDocType(dt);
    doc.AppendChild(dt);
    r = doc.CreateElement("r");
    doc.AppendChild(r);
    id = testing::MakeAttribute(doc, "id", "1");
    r->Attributes().SetNamedItem(id);
    // The second attribute brings the map's length to 2. The rows for Item(2) and SetItem(2, ...)
    // rely on that as the first index outside the map, so another attribute here would make those
    // indexes valid.
    r->Attributes().SetNamedItem(testing::MakeAttribute(doc, "lang", "en"));
    a = static_cast<TDOMElement*>(r->AppendChild(doc.CreateElement("a")));
    b = static_cast<TDOMElement*>(r->AppendChild(doc.CreateElement("b")));
    c = static_cast<TDOMElement*>(r->AppendChild(doc.CreateElement("c")));
    attachedFrag = new TTestFragment(&doc);
    // AppendChild would move the fragment's children and leave the fragment itself outside the
    // tree; with an empty fragment nothing would arrive. NodeAccess links the node directly, which
    // makes it a's first child. A deep copy of r then goes r, a, attachedFrag and fails there,
    // before it reaches childEntity below c, and so the expected message names TTestFragment.
    detail::NodeAccess::AppendFresh(a, attachedFrag);
    t = static_cast<TDOMText*>(a->AppendChild(doc.CreateTextNode("hello")));
    attachedPI = doc.CreateProcessingInstruction("target", "data");
    b->AppendChild(attachedPI);
    ref = doc.CreateAttribute("ref");
    ref->AppendChild(doc.CreateTextNode("x"));
    // Gives the attribute two children, a text and an entity reference, so the snapshot also
    // covers an attribute value made of more than one node.
    ref->AppendChild(doc.CreateEntityReference("e"));
    c->Attributes().SetNamedItem(ref);
    // Allowed because no map holds the new attribute yet. Had it been put into a map first, this
    // AppendChild would raise EDOMHierarchyRequest.
    childAttr = static_cast<TDOMAttr*>(c->AppendChild(testing::MakeAttribute(doc, "child", "v")));
    childEntity = static_cast<TDOMEntity*>(c->AppendChild(doc.CreateEntity("inlist")));
    // The unique_ptr owns the map until the document type takes it. A map has a single owner, so
    // the pointer has to let go with release() when it is passed to SetEntities; otherwise both
    // would destroy it.
    auto entities = std::make_unique<TDOMNamedNodeMap>(&doc);
    heldEntity = doc.CreateEntity("held");
    entities->SetNamedItem(heldEntity);
    dt->SetEntities(entities.release());
    // Even a shallow copy takes the attributes along, as new nodes held by the copy's own map. The
    // copy is appended to doc, which then destroys it, and it is made while r still has lang="en".
    copy = static_cast<TDOMElement*>(doc.AppendChild(r->CloneNode(false)));
    copyId = static_cast<TDOMAttr*>(copy->Attributes().Item(0));
    // A node of the same name takes the place of the first "lang", which comes back as the result.
    // The length of r's map stays 2: id="1" and lang="de". The returned node has lang="en" and now
    // belongs to this fixture.
    replaced.reset(r->Attributes().SetNamedItem(testing::MakeAttribute(doc, "lang", "de")));
    // The root of this tree stands in no child list. That matters for the rows that give it to a
    // map further down: a node with a parent, such as a, is refused as in use (10), whereas this
    // one gets as far as the test for its own descendants and raises EDOMHierarchyRequest (3).
    looseRoot.reset(doc.CreateElement("looseRoot"));
    looseChild = static_cast<TDOMElement*>(looseRoot->AppendChild(doc.CreateElement("child")));
    TDOMAttr* x = doc.CreateAttribute("x");
    // An attribute takes an element as a child here, which gives the tree a level that can only be
    // reached through a map: looseRoot, looseChild, x, looseInAttr.
    looseInAttr = static_cast<TDOMElement*>(x->AppendChild(doc.CreateElement("inAttr")));
    looseChild->Attributes().SetNamedItem(x);

    otherRoot = other.CreateElement("o");
    other.AppendChild(otherRoot);
    foreignInUse = testing::MakeAttribute(other, "id", "2");
    otherRoot->Attributes().SetNamedItem(foreignInUse);

    loose.reset(doc.CreateElement("loose"));
    frag = std::make_unique<TTestFragment>(&doc);
    foreign.reset(other.CreateElement("foreign"));
    foreignAttr.reset(other.CreateAttribute("fa"));
    freeAttr.reset(doc.CreateAttribute("free"));
    text.reset(doc.CreateTextNode(""));
    comment.reset(doc.CreateComment("note"));
    cdata.reset(doc.CreateCDATASection("raw"));
    pi.reset(doc.CreateProcessingInstruction("p", "q"));
    entity.reset(doc.CreateEntity("ent"));
    entityRef.reset(doc.CreateEntityReference("e"));
    // Constructed directly with doc as its owner, since the row needs the base class itself and
    // not a text, comment or CDATA section.
    bare = std::make_unique<TDOMCharacterData>(&doc);
    bare->SetNodeValue("abcdef");
    fullFrag.reset(doc.CreateDocumentFragment());
    inFrag = static_cast<TDOMElement*>(fullFrag->AppendChild(doc.CreateElement("inFrag")));
    foreignFrag.reset(other.CreateDocumentFragment());
    foreignFrag->AppendChild(other.CreateTextNode("foreign"));
  }

  // Describes the three documents and the top of each loose tree, so that two calls can be
  // compared as strings. inFrag, looseChild, looseInAttr and the attached nodes are not passed
  // because each lies below something that is. A new loose node in the fixture has to be added
  // here as well, or a refused call could change it unnoticed.
  std::string State() const {
    return Snapshot({&doc, &other, &plain, loose.get(), frag.get(), foreign.get(),
                     foreignAttr.get(), freeAttr.get(), text.get(), comment.get(), cdata.get(),
                     pi.get(), entity.get(), entityRef.get(), bare.get(), replaced.get(),
                     looseRoot.get(), fullFrag.get(), foreignFrag.get()});
  }
};

// One refused call and the exact exception it must raise. The name serves as the trace of a failed
// row, so it should be unique and say which rule is broken.
struct Refusal {
  const char* name;
  // Receives the fixture as an argument instead of capturing nodes, because the table is built
  // once while every row runs on a fixture of its own.
  std::function<void(Fixture&)> action;
  const char* className;
  // For the EDOM classes this is the DOM exception code, for example 3 for a hierarchy request, 4
  // for a wrong document and 10 for an attribute in use. EListError is no DOM exception, and its
  // rows give 0.
  std::int32_t code;
  // Compared in full, with the operation that raised it. This is how a row shows where a call
  // ended up: InsertBefore with a null reference reports NodeWC.AppendChild, and ReplaceChild
  // reports NodeWC.InsertBefore.
  const char* message;
};

// Class names as text, so that the table can hold them as data. A row names the exact class it
// expects.
constexpr const char* kHierarchy = "EDOMHierarchyRequest";
constexpr const char* kWrongDocument = "EDOMWrongDocument";
constexpr const char* kNotSupported = "EDOMNotSupported";
constexpr const char* kInUse = "EDOMInUseAttribute";
constexpr const char* kIndexSize = "EDOMIndexSize";
constexpr const char* kListError = "EListError";
constexpr const char* kNotFound = "EDOMNotFound";
constexpr const char* kNoModification = "EDOMNoModificationAllowed";
// The 32-bit limits catch index tests that compute before they compare: adding to the largest
// value or negating the smallest would overflow. The character data rows also use 1 << 40, which
// cut down to 32 bits would be 0, a valid position, so a narrowed index would be accepted by
// mistake.
constexpr std::int32_t kMax32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();

// Rows that break two rules fix which test comes first. InsertBefore(foreign, t) on r has a
// foreign node and a reference that is no child, and expects EDOMWrongDocument: the owner is
// tested before the reference. The suffix "(cycle in tree)" appears only when the new node is the
// receiver or lies above it; a null node or a wrong reference gives the plain message. Lengths and
// positions in the rows are counted from what Fixture builds, so a change there can make an
// expected refusal a valid call.
const Refusal kRefusals[] = {
    // InsertBefore of a node with children.
    {"insert a node of another document",
     [](Fixture& f) { f.r->InsertBefore(f.foreign.get(), f.b); }, kWrongDocument, 4,
     "EDOMWrongDocument in NodeWC.InsertBefore"},
    {"insert a foreign node before a node that is no child: the owner test comes first",
     [](Fixture& f) { f.r->InsertBefore(f.foreign.get(), f.t); }, kWrongDocument, 4,
     "EDOMWrongDocument in NodeWC.InsertBefore"},
    {"insert before a grandchild", [](Fixture& f) { f.r->InsertBefore(f.loose.get(), f.t); },
     kHierarchy, 3, "EDOMHierarchyRequest in NodeWC.InsertBefore"},
    {"insert before an unattached node",
     [](Fixture& f) { f.r->InsertBefore(f.loose.get(), f.text.get()); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.InsertBefore"},
    {"insert before this node itself", [](Fixture& f) { f.r->InsertBefore(f.loose.get(), f.r); },
     kHierarchy, 3, "EDOMHierarchyRequest in NodeWC.InsertBefore"},
    {"insert before an attribute of this node",
     [](Fixture& f) { f.r->InsertBefore(f.loose.get(), f.id); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.InsertBefore"},
    {"insert this node into itself", [](Fixture& f) { f.r->InsertBefore(f.r, f.b); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.InsertBefore (cycle in tree)"},
    {"insert the parent", [](Fixture& f) { f.a->InsertBefore(f.r, f.t); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.InsertBefore (cycle in tree)"},
    {"insert the document", [](Fixture& f) { f.a->InsertBefore(&f.doc, f.t); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.InsertBefore (cycle in tree)"},
    {"insert no node", [](Fixture& f) { f.r->InsertBefore(nullptr, f.b); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.InsertBefore"},
    {"insert a foreign node without a reference: appends, with its checks",
     [](Fixture& f) { f.r->InsertBefore(f.foreign.get(), nullptr); }, kWrongDocument, 4,
     "EDOMWrongDocument in NodeWC.AppendChild"},
    {"insert this node without a reference", [](Fixture& f) { f.r->InsertBefore(f.r, nullptr); },
     kHierarchy, 3, "EDOMHierarchyRequest in NodeWC.AppendChild (cycle in tree)"},
    {"insert no node without a reference", [](Fixture& f) { f.r->InsertBefore(nullptr, nullptr); },
     kHierarchy, 3, "EDOMHierarchyRequest in NodeWC.AppendChild"},

    // ReplaceChild raises what its InsertBefore step raises.
    {"replace with a node of another document",
     [](Fixture& f) { f.r->ReplaceChild(f.foreign.get(), f.b); }, kWrongDocument, 4,
     "EDOMWrongDocument in NodeWC.InsertBefore"},
    {"replace a node that is no child", [](Fixture& f) { f.r->ReplaceChild(f.loose.get(), f.t); },
     kHierarchy, 3, "EDOMHierarchyRequest in NodeWC.InsertBefore"},
    {"replace with this node", [](Fixture& f) { f.r->ReplaceChild(f.r, f.b); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.InsertBefore (cycle in tree)"},
    {"replace with the document", [](Fixture& f) { f.a->ReplaceChild(&f.doc, f.t); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.InsertBefore (cycle in tree)"},
    {"replace with no node", [](Fixture& f) { f.r->ReplaceChild(nullptr, f.b); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.InsertBefore"},
    {"replace no node with a foreign one",
     [](Fixture& f) { f.r->ReplaceChild(f.foreign.get(), nullptr); }, kWrongDocument, 4,
     "EDOMWrongDocument in NodeWC.AppendChild"},
    {"replace no node with no node", [](Fixture& f) { f.r->ReplaceChild(nullptr, nullptr); },
     kHierarchy, 3, "EDOMHierarchyRequest in NodeWC.AppendChild"},

    // RemoveChild.
    {"remove a grandchild", [](Fixture& f) { f.r->RemoveChild(f.t); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.RemoveChild"},
    {"remove an unattached node", [](Fixture& f) { f.r->RemoveChild(f.loose.get()); }, kHierarchy,
     3, "EDOMHierarchyRequest in NodeWC.RemoveChild"},
    {"remove this node", [](Fixture& f) { f.r->RemoveChild(f.r); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.RemoveChild"},
    {"remove an attribute as a child", [](Fixture& f) { f.r->RemoveChild(f.id); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.RemoveChild"},
    {"remove no node", [](Fixture& f) { f.r->RemoveChild(nullptr); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.RemoveChild"},

    // AppendChild.
    {"append a node of another document", [](Fixture& f) { f.r->AppendChild(f.foreign.get()); },
     kWrongDocument, 4, "EDOMWrongDocument in NodeWC.AppendChild"},
    {"append another document", [](Fixture& f) { f.r->AppendChild(&f.other); }, kWrongDocument, 4,
     "EDOMWrongDocument in NodeWC.AppendChild"},
    {"append a node to itself", [](Fixture& f) { f.r->AppendChild(f.r); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.AppendChild (cycle in tree)"},
    {"append the parent", [](Fixture& f) { f.a->AppendChild(f.r); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.AppendChild (cycle in tree)"},
    {"append the document to its element", [](Fixture& f) { f.a->AppendChild(&f.doc); }, kHierarchy,
     3, "EDOMHierarchyRequest in NodeWC.AppendChild (cycle in tree)"},
    {"append the document to itself", [](Fixture& f) { f.doc.AppendChild(&f.doc); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.AppendChild (cycle in tree)"},
    {"append no node", [](Fixture& f) { f.r->AppendChild(nullptr); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.AppendChild"},

    // An attribute held by a map cannot stand in a child list too, nor the other way round:
    // the tree would own it twice.
    {"append an attribute held by a map", [](Fixture& f) { f.a->AppendChild(f.id); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.AppendChild"},
    {"insert an attribute held by a map", [](Fixture& f) { f.r->InsertBefore(f.id, f.b); },
     kHierarchy, 3, "EDOMHierarchyRequest in NodeWC.InsertBefore"},
    {"replace with an attribute held by a map", [](Fixture& f) { f.r->ReplaceChild(f.ref, f.a); },
     kHierarchy, 3, "EDOMHierarchyRequest in NodeWC.InsertBefore"},
    {"map takes an attribute that stands in a child list",
     [](Fixture& f) { f.r->Attributes().SetNamedItem(f.childAttr); }, kInUse, 10,
     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"},

    // The same for every node a map holds: entities, the attributes of a copy, a node a map
    // gave back, and any node that stands in a child list.
    {"map takes no node", [](Fixture& f) { f.r->Attributes().SetNamedItem(nullptr); }, kHierarchy,
     3, "EDOMHierarchyRequest in NamedNodeMap.SetNamedItem"},
    {"map takes an element that stands in a child list",
     [](Fixture& f) { f.r->Attributes().SetNamedItem(f.a); }, kInUse, 10,
     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"},
    {"map takes the text of an element", [](Fixture& f) { f.c->Attributes().SetNamedItem(f.t); },
     kInUse, 10, "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"},
    {"map takes an entity that stands in a child list",
     [](Fixture& f) { f.dt->Entities()->SetNamedItem(f.childEntity); }, kInUse, 10,
     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"},
    {"map takes its document", [](Fixture& f) { f.r->Attributes().SetNamedItem(&f.doc); },
     kHierarchy, 3, "EDOMHierarchyRequest in NamedNodeMap.SetNamedItem"},
    {"an element's map takes the element",
     [](Fixture& f) { f.loose->Attributes().SetNamedItem(f.loose.get()); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NamedNodeMap.SetNamedItem"},
    {"the map of a child takes its parent",
     [](Fixture& f) { f.looseChild->Attributes().SetNamedItem(f.looseRoot.get()); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NamedNodeMap.SetNamedItem"},
    {"the map of an element inside an attribute takes the attribute's element",
     [](Fixture& f) { f.looseInAttr->Attributes().SetNamedItem(f.looseRoot.get()); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NamedNodeMap.SetNamedItem"},
    {"a second entity map takes an entity held by the first",
     [](Fixture& f) {
       // A map on the stack with the right owner document, so the only thing wrong is that the
       // entity already has a holder. After the refusal it is still empty when it goes out of
       // scope, and the entity stays with the map of dt.
       TDOMNamedNodeMap second(&f.doc);
       second.SetNamedItem(f.heldEntity);
     },
     kInUse, 10, "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"},
    {"the entity map takes its own entity again",
     [](Fixture& f) { f.dt->Entities()->SetNamedItem(f.heldEntity); }, kInUse, 10,
     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"},
    {"an attribute map takes an entity held by an entity map",
     [](Fixture& f) { f.a->Attributes().SetNamedItem(f.heldEntity); }, kInUse, 10,
     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"},
    {"append an entity held by a map", [](Fixture& f) { f.a->AppendChild(f.heldEntity); },
     kHierarchy, 3, "EDOMHierarchyRequest in NodeWC.AppendChild"},
    {"insert an entity held by a map", [](Fixture& f) { f.r->InsertBefore(f.heldEntity, f.b); },
     kHierarchy, 3, "EDOMHierarchyRequest in NodeWC.InsertBefore"},
    {"replace with an entity held by a map",
     [](Fixture& f) { f.r->ReplaceChild(f.heldEntity, f.b); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.InsertBefore"},
    {"map takes an attribute of a copy",
     [](Fixture& f) { f.a->Attributes().SetNamedItem(f.copyId); }, kInUse, 10,
     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"},
    {"the original takes an attribute of its copy",
     [](Fixture& f) { f.r->Attributes().SetNamedItem(f.copyId); }, kInUse, 10,
     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"},
    {"append an attribute of a copy", [](Fixture& f) { f.a->AppendChild(f.copyId); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.AppendChild"},
    {"map takes an attribute it gave back",
     [](Fixture& f) { f.r->Attributes().SetNamedItem(f.replaced.get()); }, kInUse, 10,
     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"},
    {"append an attribute a map gave back", [](Fixture& f) { f.c->AppendChild(f.replaced.get()); },
     kHierarchy, 3, "EDOMHierarchyRequest in NodeWC.AppendChild"},

    // Copies of the classes that cannot be copied; an element or attribute fails on the first
    // such node below it. A copy that is (wrongly) made is released, so a missing refusal
    // shows as a failed row, not as a leak.
    {"copy an entity", [](Fixture& f) { delete f.entity->CloneNode(false); }, kNotSupported, 9,
     "EDOMNotSupported in CloneNode not implemented for TDOMEntity"},
    {"copy an entity deeply for another document",
     [](Fixture& f) { delete f.entity->CloneNode(true, &f.other); }, kNotSupported, 9,
     "EDOMNotSupported in CloneNode not implemented for TDOMEntity"},
    {"copy bare character data", [](Fixture& f) { delete f.bare->CloneNode(false); }, kNotSupported,
     9, "EDOMNotSupported in CloneNode not implemented for TDOMCharacterData"},
    {"copy a bare node", [](Fixture& f) { delete TDOMNode(&f.doc).CloneNode(false); },
     kNotSupported, 9, "EDOMNotSupported in CloneNode not implemented for TDOMNode"},
    {"copy a bare node with children",
     [](Fixture& f) { delete TDOMNode_WithChildren(&f.doc).CloneNode(true); }, kNotSupported, 9,
     "EDOMNotSupported in CloneNode not implemented for TDOMNode_WithChildren"},
    {"copy a plain document", [](Fixture& f) { delete f.plain.CloneNode(false); }, kNotSupported, 9,
     "EDOMNotSupported in CloneNode not implemented for TDOMDocument"},
    {"copy an XML document", [](Fixture& f) { delete f.other.CloneNode(true); }, kNotSupported, 9,
     "EDOMNotSupported in CloneNode not implemented for TXMLDocument"},
    {"copy a document of a derived class", [](Fixture& f) { delete f.doc.CloneNode(true); },
     kNotSupported, 9, "EDOMNotSupported in CloneNode not implemented for TTestDocument"},
    {"copy a tree: the first failing node below decides",
     [](Fixture& f) { delete f.r->CloneNode(true); }, kNotSupported, 9,
     "EDOMNotSupported in CloneNode not implemented for TTestFragment"},

    // The plain document's creation operations.
    {"plain document makes a CDATA section",
     [](Fixture& f) { delete f.plain.CreateCDATASection("x"); }, kNotSupported, 9,
     "EDOMNotSupported in DOMDocument.CreateCDATASection"},
    {"plain document makes a processing instruction",
     [](Fixture& f) { delete f.plain.CreateProcessingInstruction("t", "d"); }, kNotSupported, 9,
     "EDOMNotSupported in DOMDocument.CreateProcessingInstruction"},
    {"plain document makes an entity reference",
     [](Fixture& f) { delete f.plain.CreateEntityReference("e"); }, kNotSupported, 9,
     "EDOMNotSupported in DOMDocument.CreateEntityReference"},

    // The named node map.
    {"map takes an attribute of another document",
     [](Fixture& f) { f.r->Attributes().SetNamedItem(f.foreignAttr.get()); }, kWrongDocument, 4,
     "EDOMWrongDocument in NamedNodeMap.SetNamedItem"},
    {"map takes a foreign attribute in use: the owner test comes first",
     [](Fixture& f) { f.r->Attributes().SetNamedItem(f.foreignInUse); }, kWrongDocument, 4,
     "EDOMWrongDocument in NamedNodeMap.SetNamedItem"},
    {"map takes a foreign element",
     [](Fixture& f) { f.r->Attributes().SetNamedItem(f.foreign.get()); }, kWrongDocument, 4,
     "EDOMWrongDocument in NamedNodeMap.SetNamedItem"},
    {"map takes its own attribute again", [](Fixture& f) { f.r->Attributes().SetNamedItem(f.id); },
     kInUse, 10, "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"},
    {"map takes an attribute of another element",
     [](Fixture& f) { f.c->Attributes().SetNamedItem(f.id); }, kInUse, 10,
     "EDOMInUseAttribute in NamedNodeMap.SetNamedItem"},
    {"item below 0", [](Fixture& f) { f.r->Attributes().Item(-1); }, kListError, 0,
     "List index out of bounds"},
    {"item at the length", [](Fixture& f) { f.r->Attributes().Item(2); }, kListError, 0,
     "List index out of bounds"},
    {"item far out", [](Fixture& f) { f.r->Attributes().Item(kMax32); }, kListError, 0,
     "List index out of bounds"},
    {"item far below", [](Fixture& f) { f.r->Attributes().Item(kMin32); }, kListError, 0,
     "List index out of bounds"},
    {"item 0 of an empty map", [](Fixture& f) { f.a->Attributes().Item(0); }, kListError, 0,
     "List index out of bounds"},
    {"set item below 0", [](Fixture& f) { f.r->Attributes().SetItem(-1, f.freeAttr.get()); },
     kListError, 0, "List index out of bounds"},
    {"set item at the length", [](Fixture& f) { f.r->Attributes().SetItem(2, f.freeAttr.get()); },
     kListError, 0, "List index out of bounds"},
    {"set item 0 of an empty map",
     [](Fixture& f) { f.a->Attributes().SetItem(0, f.freeAttr.get()); }, kListError, 0,
     "List index out of bounds"},
    {"set item to no node", [](Fixture& f) { f.r->Attributes().SetItem(0, nullptr); }, kHierarchy,
     3, "EDOMHierarchyRequest in NamedNodeMap.SetItem"},
    {"add no node", [](Fixture& f) { f.r->Attributes().Add(nullptr); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NamedNodeMap.Add"},
    {"remove a name the map does not hold",
     [](Fixture& f) { f.r->Attributes().RemoveNamedItem("missing"); }, kNotFound, 8,
     "EDOMNotFound in NamedNodeMap.RemoveNamedItem"},
    {"remove a name that differs in case",
     [](Fixture& f) { f.r->Attributes().RemoveNamedItem("ID"); }, kNotFound, 8,
     "EDOMNotFound in NamedNodeMap.RemoveNamedItem"},
    {"remove from an empty map", [](Fixture& f) { f.a->Attributes().RemoveNamedItem(""); },
     kNotFound, 8, "EDOMNotFound in NamedNodeMap.RemoveNamedItem"},
    {"the notations take a node",
     [](Fixture& f) { f.dt->GetNotations()->SetNamedItem(f.entity.get()); }, kNoModification, 7,
     "EDOMNoModificationAllowed in NamedNodeMap.SetNamedItem"},
    {"the notations take no node", [](Fixture& f) { f.dt->GetNotations()->SetNamedItem(nullptr); },
     kNoModification, 7, "EDOMNoModificationAllowed in NamedNodeMap.SetNamedItem"},
    {"the notations lose a node", [](Fixture& f) { f.dt->GetNotations()->RemoveNamedItem("x"); },
     kNoModification, 7, "EDOMNoModificationAllowed in NamedNodeMap.RemoveNamedItem"},
    {"the notations get a node added",
     [](Fixture& f) { f.dt->GetNotations()->Add(f.entity.get()); }, kNoModification, 7,
     "EDOMNoModificationAllowed in NamedNodeMap.Add"},
    {"the notations get a node put in place",
     [](Fixture& f) { f.dt->GetNotations()->SetItem(0, f.entity.get()); }, kNoModification, 7,
     "EDOMNoModificationAllowed in NamedNodeMap.SetItem"},

    // A map has one owner: another document type cannot take it (both would destroy it), nor
    // can any take the shared empty map. A map wrongly taken is left to leak rather than be
    // destroyed twice.
    {"a second document type takes the entities of the first",
     [](Fixture& f) {
       // The unique_ptr covers the expected case: SetEntities throws, and the second document type
       // is destroyed while the exception passes through.
       auto second = std::make_unique<TDOMDocumentType>(&f.doc);
       second->SetEntities(f.dt->Entities());
       // Reached only if SetEntities did not throw. Giving up the pointer then keeps the second
       // document type from destroying a map that dt destroys as well, so the row fails with a
       // message instead of a crash.
       second.release();
     },
     kInUse, 10, "EDOMInUseAttribute in DocumentType.SetEntities"},
    {"a document type without entities takes the shared empty map",
     [](Fixture& f) {
       // Without entities of its own, unlike dt in the next row. Together the two rows show that
       // the shared map is refused whether or not there is an old map to replace.
       auto second = std::make_unique<TDOMDocumentType>(&f.doc);
       second->SetEntities(f.dt->GetNotations());
       second.release();
     },
     kInUse, 10, "EDOMInUseAttribute in DocumentType.SetEntities"},
    {"a document type takes the shared empty map in place of its own",
     [](Fixture& f) { f.dt->SetEntities(f.dt->GetNotations()); }, kInUse, 10,
     "EDOMInUseAttribute in DocumentType.SetEntities"},
    {"a document type takes an element's attribute map",
     [](Fixture& f) { f.dt->SetEntities(&f.r->Attributes()); }, kInUse, 10,
     "EDOMInUseAttribute in DocumentType.SetEntities"},

    // The element's attributes by node.
    {"set an attribute node of another document",
     [](Fixture& f) { f.r->SetAttributeNode(f.foreignAttr.get()); }, kWrongDocument, 4,
     "EDOMWrongDocument in Element.SetAttributeNode"},
    {"set an attribute node of another element", [](Fixture& f) { f.c->SetAttributeNode(f.id); },
     kInUse, 10, "EDOMInUseAttribute in Element.SetAttributeNode"},
    {"set an attribute node the element holds", [](Fixture& f) { f.r->SetAttributeNode(f.id); },
     kInUse, 10, "EDOMInUseAttribute in Element.SetAttributeNode"},
    {"set an attribute node that stands in a child list",
     [](Fixture& f) { f.r->SetAttributeNode(f.childAttr); }, kInUse, 10,
     "EDOMInUseAttribute in Element.SetAttributeNode"},
    {"set no attribute node", [](Fixture& f) { f.r->SetAttributeNode(nullptr); }, kHierarchy, 3,
     "EDOMHierarchyRequest in Element.SetAttributeNode"},
    {"remove an attribute node of another element",
     [](Fixture& f) { f.c->RemoveAttributeNode(f.id); }, kNotFound, 8,
     "EDOMNotFound in Element.RemoveAttributeNode"},
    {"remove an attribute node no map holds",
     [](Fixture& f) { f.r->RemoveAttributeNode(f.freeAttr.get()); }, kNotFound, 8,
     "EDOMNotFound in Element.RemoveAttributeNode"},
    {"remove an attribute node a map gave back",
     [](Fixture& f) { f.r->RemoveAttributeNode(static_cast<TDOMAttr*>(f.replaced.get())); },
     kNotFound, 8, "EDOMNotFound in Element.RemoveAttributeNode"},
    {"remove no attribute node", [](Fixture& f) { f.r->RemoveAttributeNode(nullptr); }, kNotFound,
     8, "EDOMNotFound in Element.RemoveAttributeNode"},

    // DetachChild.
    {"detach a grandchild", [](Fixture& f) { f.r->DetachChild(f.t); }, kNotFound, 8,
     "EDOMNotFound in NodeWC.DetachChild"},
    {"detach an unattached node", [](Fixture& f) { f.r->DetachChild(f.loose.get()); }, kNotFound, 8,
     "EDOMNotFound in NodeWC.DetachChild"},
    {"detach this node", [](Fixture& f) { f.r->DetachChild(f.r); }, kNotFound, 8,
     "EDOMNotFound in NodeWC.DetachChild"},
    {"detach an attribute as a child", [](Fixture& f) { f.r->DetachChild(f.id); }, kNotFound, 8,
     "EDOMNotFound in NodeWC.DetachChild"},
    {"detach no node", [](Fixture& f) { f.doc.DetachChild(nullptr); }, kNotFound, 8,
     "EDOMNotFound in NodeWC.DetachChild"},

    // Fragments: their children pass the checks of a new child, before anything moves.
    {"append a fragment of another document",
     [](Fixture& f) { f.r->AppendChild(f.foreignFrag.get()); }, kWrongDocument, 4,
     "EDOMWrongDocument in NodeWC.AppendChild"},
    {"insert a fragment of another document",
     [](Fixture& f) { f.r->InsertBefore(f.foreignFrag.get(), f.b); }, kWrongDocument, 4,
     "EDOMWrongDocument in NodeWC.InsertBefore"},
    {"append a fragment to its own child",
     [](Fixture& f) { f.inFrag->AppendChild(f.fullFrag.get()); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.AppendChild (cycle in tree)"},
    {"append a fragment to itself", [](Fixture& f) { f.fullFrag->AppendChild(f.fullFrag.get()); },
     kHierarchy, 3, "EDOMHierarchyRequest in NodeWC.AppendChild (cycle in tree)"},
    {"replace with a fragment of another document",
     [](Fixture& f) { f.r->ReplaceChild(f.foreignFrag.get(), f.b); }, kWrongDocument, 4,
     "EDOMWrongDocument in NodeWC.InsertBefore"},
    {"insert a fragment before a node that is no child",
     [](Fixture& f) { f.r->InsertBefore(f.fullFrag.get(), f.t); }, kHierarchy, 3,
     "EDOMHierarchyRequest in NodeWC.InsertBefore"},

    // Character data.
    {"insert data below 0", [](Fixture& f) { f.bare->InsertData(-1, "x"); }, kIndexSize, 1,
     "EDOMIndexSize in CharacterData.InsertData"},
    {"insert data past the end", [](Fixture& f) { f.bare->InsertData(7, "x"); }, kIndexSize, 1,
     "EDOMIndexSize in CharacterData.InsertData"},
    {"insert data at 1 of empty data", [](Fixture& f) { f.text->InsertData(1, "x"); }, kIndexSize,
     1, "EDOMIndexSize in CharacterData.InsertData"},
    {"insert data far out", [](Fixture& f) { f.t->InsertData(std::int64_t{1} << 40, "x"); },
     kIndexSize, 1, "EDOMIndexSize in CharacterData.InsertData"},
    {"insert data far below", [](Fixture& f) { f.cdata->InsertData(kMin32, ""); }, kIndexSize, 1,
     "EDOMIndexSize in CharacterData.InsertData"},
    {"substring below 0", [](Fixture& f) { f.bare->SubstringData(-1, 1); }, kIndexSize, 1,
     "EDOMIndexSize in CharacterData.SubstringData"},
    {"substring past the end", [](Fixture& f) { f.bare->SubstringData(7, 0); }, kIndexSize, 1,
     "EDOMIndexSize in CharacterData.SubstringData"},
    {"substring of a negative count", [](Fixture& f) { f.bare->SubstringData(0, -1); }, kIndexSize,
     1, "EDOMIndexSize in CharacterData.SubstringData"},
    {"substring at 1 of empty data", [](Fixture& f) { f.text->SubstringData(1, 0); }, kIndexSize, 1,
     "EDOMIndexSize in CharacterData.SubstringData"},
    {"delete data below 0", [](Fixture& f) { f.bare->DeleteData(-1, 1); }, kIndexSize, 1,
     "EDOMIndexSize in CharacterData.DeleteData"},
    {"delete data past the end", [](Fixture& f) { f.t->DeleteData(6, 1); }, kIndexSize, 1,
     "EDOMIndexSize in CharacterData.DeleteData"},
    {"delete a negative count", [](Fixture& f) { f.comment->DeleteData(1, kMin32); }, kIndexSize, 1,
     "EDOMIndexSize in CharacterData.DeleteData"},
    {"replace data far out", [](Fixture& f) { f.bare->ReplaceData(std::int64_t{1} << 40, 1, "x"); },
     kIndexSize, 1, "EDOMIndexSize in CharacterData.ReplaceData"},
    {"replace a negative count with nothing", [](Fixture& f) { f.bare->ReplaceData(0, -1, ""); },
     kIndexSize, 1, "EDOMIndexSize in CharacterData.ReplaceData"},
    {"split a text below 0", [](Fixture& f) { delete f.t->SplitText(-1); }, kIndexSize, 1,
     "EDOMIndexSize in Text.SplitText"},
    {"split a text past the end", [](Fixture& f) { delete f.t->SplitText(6); }, kIndexSize, 1,
     "EDOMIndexSize in Text.SplitText"},
    {"split a CDATA section past the end", [](Fixture& f) { delete f.cdata->SplitText(4); },
     kIndexSize, 1, "EDOMIndexSize in Text.SplitText"},
};

// Runs each row against a new fixture and compares the state before and after. The checks are
// EXPECT, not ASSERT, so one failed row does not hide the ones after it.
TEST(Refusals, EachRaisesItsExceptionAndChangesNothing) {
  for (const Refusal& row : kRefusals) {
    SCOPED_TRACE(row.name);
    // Made anew for each row: if a call is wrongly accepted, its changes end with this iteration
    // and cannot make later rows fail.
    Fixture f;
    // Taken after the fixture is complete and before the action, so any difference later comes
    // from the refused call alone.
    const std::string before = f.State();
    EXPECT_TRUE(Raises([&] { row.action(f); }, row.className, row.code, row.message));
    // Catches a call that throws too late, for example a ReplaceChild that has already taken the
    // old child out, or a fragment of which some children have moved.
    EXPECT_EQ(f.State(), before);
    // The links between nodes are checked apart from the snapshot, and for doc only, the document
    // whose tree the rows mostly work on.
    EXPECT_TRUE(LinksConsistent(&f.doc));
  }
}

// The nodes without a child list refuse all four tree operations, whatever they are given.
TEST(Refusals, NodesWithoutChildrenRefuseEveryTreeOperation) {
  // An operation with fixed arguments, applied below to each kind of node. The message names Node,
  // not NodeWC, which shows that the refusal comes from the class without a child list.
  struct Operation {
    const char* message;
    std::function<void(TDOMNode*, Fixture&)> call;
  };
  // The arguments range from a valid loose node through null and the node itself to a foreign one,
  // and the answer is the same for all of them: a foreign node does not raise EDOMWrongDocument
  // here, and InsertBefore without a reference does not turn into AppendChild. DetachChild also
  // differs from its counterpart on nodes with children, which answers EDOMNotFound.
  const Operation operations[] = {
      {"EDOMHierarchyRequest in Node.InsertBefore",
       [](TDOMNode* n, Fixture& f) { n->InsertBefore(f.loose.get(), nullptr); }},
      {"EDOMHierarchyRequest in Node.InsertBefore",
       [](TDOMNode* n, Fixture&) { n->InsertBefore(nullptr, nullptr); }},
      {"EDOMHierarchyRequest in Node.ReplaceChild",
       [](TDOMNode* n, Fixture& f) { n->ReplaceChild(f.loose.get(), nullptr); }},
      {"EDOMHierarchyRequest in Node.ReplaceChild",
       [](TDOMNode* n, Fixture& f) { n->ReplaceChild(f.foreign.get(), f.t); }},
      {"EDOMHierarchyRequest in Node.RemoveChild",
       [](TDOMNode* n, Fixture& f) { n->RemoveChild(f.t); }},
      {"EDOMHierarchyRequest in Node.RemoveChild",
       [](TDOMNode* n, Fixture&) { n->RemoveChild(n); }},
      {"EDOMHierarchyRequest in Node.AppendChild",
       [](TDOMNode* n, Fixture& f) { n->AppendChild(f.loose.get()); }},
      {"EDOMHierarchyRequest in Node.AppendChild",
       [](TDOMNode* n, Fixture&) { n->AppendChild(n); }},
      {"EDOMHierarchyRequest in Node.AppendChild",
       [](TDOMNode* n, Fixture& f) { n->AppendChild(f.frag.get()); }},
      {"EDOMHierarchyRequest in Node.DetachChild",
       [](TDOMNode* n, Fixture& f) { n->DetachChild(f.t); }},
      {"EDOMHierarchyRequest in Node.DetachChild",
       [](TDOMNode* n, Fixture&) { n->DetachChild(nullptr); }},
  };
  // Functions rather than pointers, since the nodes exist only once a fixture does. The text, the
  // processing instruction and the document type are attached; the comment, the CDATA section and
  // the bare character data are loose. The fixture keeps ownership of them all.
  const std::function<TDOMNode*(Fixture&)> kinds[] = {
      [](Fixture& f) { return f.t; },           [](Fixture& f) { return f.comment.get(); },
      [](Fixture& f) { return f.cdata.get(); }, [](Fixture& f) { return f.attachedPI; },
      [](Fixture& f) { return f.dt; },          [](Fixture& f) { return f.bare.get(); },
  };
  // Six kinds of node times eleven operations give 66 combinations, each with its own fixture.
  for (const auto& kind : kinds) {
    for (const Operation& op : operations) {
      Fixture f;
      TDOMNode* node = kind(f);
      // The class name is needed in the trace because the message is the same for every kind of
      // node.
      SCOPED_TRACE(std::string(node->ClassName()) + ": " + op.message);
      // Asking for children is not refused: these nodes answer as an empty list would, with false
      // and null. The questions come before the snapshot, so they have no part in the comparison.
      EXPECT_FALSE(node->HasChildNodes());
      EXPECT_EQ(node->GetFirstChild(), nullptr);
      EXPECT_EQ(node->GetLastChild(), nullptr);
      const std::string before = f.State();
      // Some combinations meet in one node: for the text, RemoveChild(f.t) and DetachChild(f.t)
      // are calls on the node with itself as the argument, and they expect the same exception.
      EXPECT_TRUE(Raises([&] { op.call(node, f); }, kHierarchy, 3, op.message));
      EXPECT_EQ(f.State(), before);
    }
  }
}

}  // namespace
}  // namespace norvex
