// Audio worklet module added before the suppressor kit's own. The kit's processor outputs silence
// until its model has loaded; the processor registered here around it passes the input through
// unchanged until the model runs and after the model failed, and reports "ready" or "failed".
const register = globalThis.registerProcessor;

function copy(input, output) {
  if (!output) return;
  for (let channel = 0; channel < output.length; channel++) {
    const source = input && (input[channel] || input[0]);
    if (source) output[channel].set(source);
    else output[channel].fill(0);
  }
}

globalThis.registerProcessor = (name, Base) => {
  register(name, Base);
  if (!String(name).startsWith("@sapphi-red/web-noise-suppressor/")) return;
  globalThis.registerProcessor = register;

  class PassThroughUntilReady extends Base {
    constructor(options) {
      super(options);
      // The kit listens with addEventListener, which needs a started port.
      this.port.start();
      this.failed = false;
      // The kit sets `processor` once its model has loaded: that is when it is ready.
      let model = this.processor;
      let announced = false;
      Object.defineProperty(this, "processor", {
        get: () => model,
        set: (value) => {
          model = value;
          if (value && !announced) {
            announced = true;
            this.port.postMessage("ready");
          }
        },
      });
    }

    process(inputs, outputs, parameters) {
      if (this.destroyed) return false;
      if (this.failed || !this.processor) {
        copy(inputs[0], outputs[0]);
        return true;
      }
      try {
        return super.process(inputs, outputs, parameters);
      } catch (error) {
        this.failed = true;
        this.port.postMessage("failed");
        copy(inputs[0], outputs[0]);
        return true;
      }
    }
  }

  register("vyntra-noise", PassThroughUntilReady);
};
