// node_test_peer: a storage SCP for the node's forwarding tests, serving the one connection
// that is its standard input (as inetd starts a server). It answers each C-STORE as the
// script FOLDER/script says when the connection comes, by SOP Instance UID and try, and keeps
// each instance it took with success, its data set bit for bit, as FOLDER/UID.dcm.
// Usage: node_test_peer FOLDER
// The script's lines: "no-contexts" (no presentation context accepted), or
// "UID ACTION[,ACTION]...". ACTION: a status ("0xA700"); "abort": the association aborted in
// place of an answer; "other-id", "other-uid": success, for another message ID or SOP
// Instance UID. The last action of a list repeats; an instance not named gets success. Each
// UID's tries are counted in FOLDER/tries/UID, across connections.
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcostrmf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/dul.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Script {
    std::string folder;
    bool noContexts = false;
    std::map<std::string, std::vector<std::string>> actions;
};

Script scriptIn(const std::string& folder) {
    Script script;
    script.folder = folder;
    std::ifstream file(folder + "/script");
    for (std::string word, actions; file >> word;) {
        if (word == "no-contexts") {
            script.noContexts = true;
        } else if (file >> actions) {
            std::vector<std::string>& list = script.actions[word];
            for (std::size_t start = 0, end; start <= actions.size(); start = end + 1) {
                end = std::min(actions.find(',', start), actions.size());
                list.push_back(actions.substr(start, end - start));
            }
        }
    }
    return script;
}

// This try's action for uid, the try counted.
std::string actionFor(const Script& script, const std::string& uid) {
    const std::string tries = script.folder + "/tries";
    ::mkdir(tries.c_str(), 0700);
    int count = 0;
    std::ifstream(tries + "/" + uid) >> count;
    std::ofstream(tries + "/" + uid) << count + 1;
    const auto listed = script.actions.find(uid);
    if (listed == script.actions.end()) return "0x0000";
    const std::vector<std::string>& list = listed->second;
    return list[std::min<std::size_t>(count, list.size() - 1)];
}

// Each context in its first transfer syntax, or none.
void answerContexts(T_ASC_Parameters* parameters, bool accept) {
    for (int i = 0; i < ASC_countPresentationContexts(parameters); ++i) {
        T_ASC_PresentationContext context;
        ASC_getPresentationContext(parameters, i, &context);
        if (accept)
            ASC_acceptPresentationContext(parameters, context.presentationContextID,
                                          context.proposedTransferSyntaxes[0]);
        else
            ASC_refusePresentationContext(parameters, context.presentationContextID, ASC_P_ABSTRACTSYNTAXNOTSUPPORTED);
    }
}

// false: the association is over.
bool store(T_ASC_Association* association, const Script& script, T_DIMSE_C_StoreRQ request,
           T_ASC_PresentationContextID context) {
    const std::string uid = request.AffectedSOPInstanceUID;
    const std::string part = script.folder + "/." + uid + ".part";
    DcmOutputFileStream* file = nullptr;
    OFCondition received = DIMSE_createFilestream(part.c_str(), &request, association, context, 1, &file);
    if (received.good()) received = DIMSE_receiveDataSetInFile(association, DIMSE_BLOCKING, 0, &context, file, nullptr, nullptr);
    delete file;
    if (received.bad()) return false;
    const std::string action = actionFor(script, uid);
    if (action == "abort") {
        ::unlink(part.c_str());
        ASC_abortAssociation(association);
        return false;
    }
    T_DIMSE_C_StoreRSP response{};
    response.DimseStatus = static_cast<DIC_US>(std::strtoul(action.c_str(), nullptr, 16));
    if (action == "other-id") ++request.MessageID;
    if (action == "other-uid") std::snprintf(request.AffectedSOPInstanceUID, sizeof request.AffectedSOPInstanceUID, "1.2.3.4");
    const bool taken = response.DimseStatus == 0 || (response.DimseStatus & 0xF000) == 0xB000;
    if (taken) std::rename(part.c_str(), (script.folder + "/" + uid + ".dcm").c_str());
    else ::unlink(part.c_str());
    DcmDataset detail;
    detail.putAndInsertString(DCM_ErrorComment, "refused by the test peer");
    return DIMSE_sendStoreResponse(association, context, &request, &response,
                                   taken ? nullptr : &detail).good();
}

void serve(T_ASC_Association* association, const Script& script) {
    for (;;) {
        T_DIMSE_Message message{};
        T_ASC_PresentationContextID context = 0;
        const OFCondition received = DIMSE_receiveCommand(association, DIMSE_BLOCKING, 0, &context, &message, nullptr);
        if (received == DUL_PEERREQUESTEDRELEASE) {
            ASC_acknowledgeRelease(association);
            return;
        }
        if (received.bad()) return;
        if (message.CommandField == DIMSE_C_ECHO_RQ)
            DIMSE_sendEchoResponse(association, context, &message.msg.CEchoRQ, STATUS_Success, nullptr);
        else if (message.CommandField != DIMSE_C_STORE_RQ || !store(association, script, message.msg.CStoreRQ, context))
            return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const Script script = scriptIn(argv[1]);
    // The connection is the toolkit's alone: closed when it drops it.
    dcmExternalSocketHandle.set(::dup(STDIN_FILENO));
    ::close(STDIN_FILENO);
    T_ASC_Network* network = nullptr;
    T_ASC_Association* association = nullptr;
    if (ASC_initializeNetwork(NET_ACCEPTOR, 0, 30, &network).bad() ||
        ASC_receiveAssociation(network, &association, ASC_DEFAULTMAXPDU).bad())
        return 1;
    answerContexts(association->params, !script.noContexts);
    if (ASC_acknowledgeAssociation(association).good()) serve(association, script);
    ASC_dropSCPAssociation(association);
    ASC_destroyAssociation(&association);
    ASC_dropNetwork(&network);
    return 0;
}
