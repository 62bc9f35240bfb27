import { controller } from "./state/controller/instance";
import { startPage } from "./shell/startPage";

const element = document.getElementById("root");
if (element) startPage(element, controller.tokenRead);
