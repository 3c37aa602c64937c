#pragma once

// The base of every quick-race screen: one front-end package as the only screen of the front
// end, its menu input, and small helpers on the package's objects. Main thread only.

#include "input/MenuInput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne {

class FEObj;
class FEPackageRT;
class FEScreen;
class FEUI;
class PlayerDevice;
class QuickRaceFlow;

// One device's menu buttons of a frame.
using DeviceButtons = std::pair<std::shared_ptr<PlayerDevice>, MenuButtons>;

class QRScreen {
public:
    virtual ~QRScreen();
    QRScreen(const QRScreen&) = delete;
    QRScreen& operator=(const QRScreen&) = delete;

    // A screen of type S on `package`, built as S(flow, fe, args…); none without the flow's front
    // end or when the package cannot be pushed. Building one leaves its package as the only
    // screen of the front end.
    template <class S, class... Args>
    static std::shared_ptr<S> make(QuickRaceFlow& flow, const std::string& package, Args&&... args) {
        std::shared_ptr<FEScreen> fe = pushPackage(flow, package);
        if (!fe) return nullptr;
        return std::make_shared<S>(flow, std::move(fe), std::forward<Args>(args)...);
    }

    // The screen's running package.
    FEPackageRT& pkg() const;
    // The flow's front end; none once it is gone.
    FEUI* ui() const;
    // The device whose buttons drive a screen that is not per device: the first joined one;
    // none when nobody joined (every device drives it then).
    virtual std::shared_ptr<PlayerDevice> owner() const;
    // True hands the screen every device's buttons separately.
    virtual bool perDevice() const { return false; }
    virtual void handle(const MenuButtons& buttons);
    virtual void handle(const std::vector<DeviceButtons>& devices);
    virtual void update(float dt);

    // The first object of the package with that name hash.
    FEObj* obj(uint32_t name) const;
    // Every object with that name hash shown or hidden.
    void show(uint32_t name, bool visible);
    // Every object with that name hash, and the text objects below it, show `text`.
    void text(uint32_t name, const std::string& text);
    static void printDeep(FEObj* obj, const std::string& text);
    // Every object with that name hash shows the string-table entry `string`.
    void label(uint32_t name, uint32_t string);
    // The front end's string of the hash, else `fallback`.
    std::string str(uint32_t string, const std::string& fallback) const;
    // The front end speaks Spanish.
    bool es() const;

    std::shared_ptr<FEScreen> fe;
    QuickRaceFlow& flow;

protected:
    QRScreen(QuickRaceFlow& flow, std::shared_ptr<FEScreen> fe);

private:
    // Empties the front end's stack and pushes the package; none without a front end or package.
    static std::shared_ptr<FEScreen> pushPackage(QuickRaceFlow& flow, const std::string& package);
};

}  // namespace sorvanne
