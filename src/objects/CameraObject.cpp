// The "cam" object (kind 14): the interpreter's camera, whose scroll offset every layer below z
// 1000 follows. Without a camera service (a tool, a test without one) every command is unknown.
#include "layers/Camera.h"
#include "objects/ObjectServices.h"
#include "script/KelScript.h"
#include "script/ObjectArgs.h"

namespace suzuri {

namespace {

// Returns the camera held by the calling script's game services. It is null when there is no
// camera service, and then both handlers report every code as unknown.
TCamera* CameraOf(const TObjectCall& call) {
    return GameService(call.script, &TGameObjectServices::camera);
}

// "i" resets the camera, "p" passes items 1 to 3 unchanged as integers to MoveCamera, and "mm"
// sets the easing. Any other code is reported as unknown rather than handled, and so is every code
// when there is no camera.
TObjectCommandResult CameraCommand(const TObjectCall& call) {
    TCamera* camera = CameraOf(call);
    if (!camera) return TObjectCommandResult::UnknownCommand;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("i\0\0\0"):
            camera->ResetCamera();
            break;
        case CommandCodeOf("p\0\0\0"):
            camera->MoveCamera(args.Int(1), args.Int(2), args.Int(3));
            break;
        case CommandCodeOf("mm\0\0"):
            camera->SetEasing(args.Int(1));
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

// "p" answers two integers as one list, the target x and then the target y. "mm" answers the
// easing value as a single integer.
TObjectCommandResult CameraQuery(const TObjectCall& call) {
    TCamera* camera = CameraOf(call);
    if (!camera) return TObjectCommandResult::UnknownCommand;
    const TObjectArgs args(call);
    switch (call.code) {
        case CommandCodeOf("p\0\0\0"):
            args.AnswerInts({camera->TargetX(), camera->TargetY()});
            break;
        case CommandCodeOf("mm\0\0"):
            args.Answer(camera->Easing());
            break;
        default:
            return TObjectCommandResult::UnknownCommand;
    }
    return TObjectCommandResult::Handled;
}

// Word tables for the script check. "i" reads no items, while "p" and "mm" leave the item count at
// the entry's default.
constexpr TObjectCommandInfo kWords[] = {{"i", 0}, {"p"}, {"mm"}};
constexpr TObjectCommandInfo kQueries[] = {{"p"}, {"mm"}};
const TObjectCommandSet kCameraWords{kWords};
const TObjectCommandSet kCameraQueryWords{kQueries};

// This namespace-scope registration ties the name "cam" and code 14 to the handlers and word
// tables above. Its entry gives no create function.
const TObjectKindRegistration kCamera{{.name = "cam",
                                       .code = 14,
                                       .displayClass = kClassCamera,
                                       .command = &CameraCommand,
                                       .query = &CameraQuery,
                                       .commandWords = &kCameraWords,
                                       .queryWords = &kCameraQueryWords}};

}  // namespace

}  // namespace suzuri
